// The dialogs' language texts.
#include "formats/dialogs/dlgtexts.h"

#include "services/langs.h"

namespace kv {

namespace {

// An empty text counts as missing. A true result also proves that LangManager is set, so the
// functions below may use it unchecked.
bool Has(const char* Section, const char* Key) { return LangManager && !LangManager->GetText(Section, Key).empty(); }

}  // namespace

std::string DlgText(const char* Section, const char* Key, const char* English)
{
    return Has(Section, Key) ? LangManager->GetText(Section, Key) : std::string(English);
}

std::string DlgStripped(const char* Section, const char* Key, const char* English)
{
    // The English text is returned as given, without stripping, so callers must pass it without
    // accelerator marks.
    return Has(Section, Key) ? LangManager->GetStrippedText(Section, Key) : std::string(English);
}

std::string DlgCaption(const char* Section, const char* Key, const char* English, char Letter, bool Colon)
{
    if (Has(Section, Key))
        return Colon ? LangManager->GetCaptionColon(Section, Key, Letter) : LangManager->GetCaption(Section, Key, Letter);
    // The fallback gets its accelerator and colon here, as the language manager would otherwise
    // supply them.
    return MarkAccelerator(English, Letter, false, false) + (Colon ? ":" : "");
}

std::string DlgTextColon(const char* Section, const char* Key, const char* English)
{
    return Has(Section, Key) ? LangManager->GetTextColon(Section, Key) : std::string(English) + ":";
}

}  // namespace kv
