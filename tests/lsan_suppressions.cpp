// Linked into every test program. Qt's font database and the font libraries under it keep
// their caches for the life of the process; LeakSanitizer is told not to report them.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libharfbuzz.so\nleak:libfreetype.so\nleak:libQt6Gui.so\n";
}
