// The update check's rules: versions, the reply, the daily gate, the address; the help file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/updatecheck.h"
#include "tests/temp_folder.h"

using namespace kv;

// Pins down how an update is found, from the request address through the server's reply to the
// decision, and which help files may be opened. A reply is parsed into two version texts, which
// are then weighed against the installed ones as numbers, so padding does not matter. The daily
// gate reads back the same text form that the time formatter writes. The help test works on real
// files in a temporary folder, while the other tests need only fixed values.
TEST(UpdateCheck, VersionNumbers)
{
    // Each part after the first fills two decimal digits: 2.10.05 gives 2 * 10000 + 10 * 100 + 5 =
    // 21005, and missing parts count as 0. A part of 100 must be refused, since 2.100.1 would
    // otherwise give 30001, the number of 3.0.1.
    struct Case {
        const char* Text;
        std::optional<int64_t> Number;
    } cases[] = {
        {"2.10.05", 21005}, {"2.10.5", 21005}, {"2.1.5", 20105}, {"2.01.05", 20105}, {"3", 30000},
        {"3.2", 30200},     {" 1.2.3 ", 10203}, {"0.01.00", 100}, {"", std::nullopt}, {"2..5", std::nullopt},
        {"2.1.5.7", std::nullopt}, {"2.100.1", std::nullopt}, {"2.1.x", std::nullopt}, {"-1.0.0", std::nullopt},
        {"2.1.", std::nullopt},    {"99999999.0.0", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionNumber(c.Text), c.Number) << c.Text;
}

TEST(UpdateCheck, ReplyAndDecision)
{
    // The reply may start with a UTF-8 byte order mark and end its lines with CR LF; neither may
    // leak into the section name or the values.
    const TUpdateReply r = ParseUpdateReply("\xEF\xBB\xBF[Portable]\r\nKorvelle=2.10.06\r\nVaskBrowser=1.00.02\r\n");
    EXPECT_EQ(r.Program, "2.10.06");
    EXPECT_EQ(r.Browser, "1.00.02");

    // One newer part is enough for an offer, and an empty installed browser version counts as
    // older than 0.0.1. Both values must be present and readable as versions, or the outcome is
    // Failed even when the other one is newer.
    struct Case {
        const char* Reply;
        const char* Program;
        const char* Browser;
        TUpdateOutcome Outcome;
    } cases[] = {
        {"[Portable]\nKorvelle=2.10.06\nVaskBrowser=1.0.0", "2.10.05", "1.00.00", TUpdateOutcome::Offer},
        {"[Portable]\nKorvelle=2.10.05\nVaskBrowser=1.0.0", "2.10.05", "1.00.00", TUpdateOutcome::UpToDate},
        // The same version written with and without padding.
        {"[Portable]\nKorvelle=2.1.5\nVaskBrowser=1.0.0", "2.01.05", "1.00.00", TUpdateOutcome::UpToDate},
        {"[Portable]\nKorvelle=2.01.04\nVaskBrowser=1.0.0", "2.1.5", "1.00.00", TUpdateOutcome::UpToDate},
        // A newer browser alone, and no browser beside the program.
        {"[Portable]\nKorvelle=2.10.05\nVaskBrowser=1.0.1", "2.10.05", "1.00.00", TUpdateOutcome::Offer},
        {"[Portable]\nKorvelle=2.10.05\nVaskBrowser=0.0.1", "2.10.05", "", TUpdateOutcome::Offer},
        // Error pages and damaged replies.
        {"<html>Not found</html>", "2.10.05", "1.00.00", TUpdateOutcome::Failed},
        {"[Portable]\nKorvelle=2.10.06\n", "2.10.05", "1.00.00", TUpdateOutcome::Failed},
        {"[Portable]\nKorvelle=\nVaskBrowser=1.0.0", "2.10.05", "1.00.00", TUpdateOutcome::Failed},
        {"[Portable]\nKorvelle=latest\nVaskBrowser=1.0.0", "2.10.05", "1.00.00", TUpdateOutcome::Failed},
        {"[Other]\nKorvelle=9.0.0\nVaskBrowser=9.0.0", "2.10.05", "1.00.00", TUpdateOutcome::Failed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideUpdate(ParseUpdateReply(c.Reply), c.Program, c.Browser), c.Outcome) << c.Reply;
}

TEST(UpdateCheck, StoredTimeHasOneForm)
{
    const std::time_t t = 1798416000 + 3 * 3600 + 4 * 60 + 5;  // 2026-12-28 03:04:05 UTC
    EXPECT_EQ(FormatCheckTime(t), "2026-12-28T03:04:05Z");
    EXPECT_EQ(ParseCheckTime("2026-12-28T03:04:05Z"), t);
    // The form is matched exactly, down to the closing Z and a trailing space. Impossible dates
    // are refused and not carried over, so February 30 does not become March 2.
    for (const char* bad : {"", "2026/12/28 3:04:05", "2026-12-28T03:04:05", "2026-02-30T00:00:00Z",
                            "2026-12-28T25:00:00Z", "2026-12-28T03:04:05Z ", "20x6-12-28T03:04:05Z"})
        EXPECT_FALSE(ParseCheckTime(bad).has_value()) << bad;
}

TEST(UpdateCheck, AutomaticCheckRunsOnceADay)
{
    // A fixed clock makes the limit exact: 24 hours is already due, 23 is not. Text that cannot be
    // parsed counts as no earlier check, so it is due too.
    const std::time_t now = 1798416000;
    struct Case {
        std::string Last;
        bool Due;
    } cases[] = {
        {FormatCheckTime(now - 23 * 3600), false},
        {FormatCheckTime(now - 25 * 3600), true},
        {FormatCheckTime(now - 24 * 3600), true},
        {FormatCheckTime(now), false},
        {"", true},
        {"yesterday", true},
        // A date ahead of the clock (it was set back) would otherwise stop the checks for good.
        {FormatCheckTime(now + 3600), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutomaticCheckDue(c.Last, now), c.Due) << c.Last;
}

TEST(UpdateCheck, RequestAddress)
{
    EXPECT_EQ(UpdateRequestAddress("https://example.org", "T"), "https://example.org/files/version.txt?T");
    EXPECT_EQ(UpdateRequestAddress("https://example.org/kv/", "T"), "https://example.org/kv/files/version.txt?T");
}

TEST(HelpFile, OnlyRegularHelpFilesOfTheFolder)
{
    kvtest::TTempFolder tmp;
    const std::string help = tmp.Path() + "help";
    // Creates the help folder as well, and gives a directory an allowed extension so that only its
    // type can rule it out.
    std::filesystem::create_directories(help + "/sub.html");
    for (const char* f : {"english.html", "guide.PDF", "notes.txt", "x.sh", "manual.htm"})
        std::ofstream(help + "/" + f) << "x";
    std::ofstream(tmp.Path() + "outside.html") << "x";
    // Stops the test if the link cannot be made, because link.html would then be refused merely
    // for being missing.
    ASSERT_EQ(symlink((tmp.Path() + "outside.html").c_str(), (help + "/link.html").c_str()), 0);

    // A leading & is dropped, a backslash separates folders like a slash, and the extension
    // matches in either case while the file name keeps its own.
    struct Case {
        const char* Value;
        const char* File;  // empty: refused
    } cases[] = {
        {"help/english.html", "english.html"},
        {"english.html", "english.html"},
        {"&english.html", "english.html"},
        {"help\\manual.htm", "manual.htm"},
        {"guide.PDF", "guide.PDF"},
        {"notes.txt", "notes.txt"},
        {"../outside.html", ""},  // the base name only: not in the folder
        {"x.sh", ""},
        {"../x.sh", ""},
        {"sub.html", ""},   // a folder
        {"link.html", ""},  // a link leading out
        {"missing.html", ""},
        {"", ""},
        {"..", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HelpFilePath(c.Value, help), *c.File ? help + "/" + c.File : std::string()) << c.Value;
}
