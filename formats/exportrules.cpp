// The frame export's index columns, RFC 4180 text and file names.
#include "formats/exportrules.h"

#include "formats/filetypes.h"
#include "formats/framefiles.h"
#include "platform/sysutils.h"
#include "services/langs.h"

namespace kv {

// Turns frame rows into quoted CSV text and builds the names of the exported files. CsvText drives
// the text: the captions go through CsvLine first, then for each row CsvValue looks up each key in
// Keys, and CsvLine quotes the results with CsvField. A column is known by its position, so entry
// N of this table and case N of CsvColumnCaption must describe the same column. Column and Row
// have to stay last, because the shorter count cuts them off the end.
const char* const CsvColumnKeys[CsvColumnCount] = {
    "Name",     "TransparentColor", "TransparentColor(Hex)", "Delay1000", "Delay100", "Delay60", "Disposal",
    "FileName", "X",                "Y",                     "Width",     "Height",   "Column",  "Row",
};

// A list of its own: the settings keep the chosen type as an index into this order, which is
// not the order of the file types' records (AVI is not exported).
const char* const ExportTypeMasks[ExportTypeCount] = {
    "*.vsk", "*.bmp", "*.dib", "*.jpg", "*.gif", "*.png", "*.tga", "*.tif", "*.ico", "*.cur", "*.ani",
};

// Any type other than 1, not just 0, gets the shorter set.
int CsvColumnsOfType(int ExportType) { return ExportType == 1 ? CsvColumnCount : CsvMultiColumnCount; }

std::string CsvColumnCaption(int N)
{
    switch (N) {
    case 0: return LangStripped("Common", "Name", "Name");
    case 1: return LangStripped("Common", "TransparentColor", "Transparent color");
    case 2: return Format("%s(%s)", LangStripped("Common", "TransparentColor", "Transparent color").c_str(), LangStripped("Common", "Hex", "Hex").c_str());
    case 3: return Format("%s(1/1000)", LangStripped("Common", "Delay", "Delay").c_str());
    case 4: return Format("%s(1/100)", LangStripped("Common", "Delay", "Delay").c_str());
    case 5: return Format("%s(1/60)", LangStripped("Common", "Delay", "Delay").c_str());
    case 6: return LangStripped("Common", "Disposal", "Disposal");
    case 7: return LangStripped("Common", "FileName", "File name");
    case 8: return "X";
    case 9: return "Y";
    case 10: return LangStripped("Common", "Width", "Width");
    case 11: return LangStripped("Common", "Height", "Height");
    case 12: return LangStripped("Common", "Column", "Column");
    case 13: return LangStripped("Common", "Row", "Row");
    default: return std::string();
    }
}

std::string CsvField(const std::string& Text)
{
    std::string s = "\"";
    for (char c : Text) {
        if (c == '"')
            s += '"';
        s += c;
    }
    return s + "\"";
}

std::string CsvLine(const std::vector<std::string>& Fields)
{
    std::string s;
    // The comma goes before every field but the first, so an empty list gives just the line end.
    for (size_t i = 0; i < Fields.size(); ++i)
        s += (i ? "," : "") + CsvField(Fields[i]);
    return s + "\r\n";
}

// Keys are compared exactly, case included. An unknown key gives an empty string, which CsvField
// still writes as a pair of quotes, so the columns after it stay in place.
std::string CsvValue(const TCsvFrameRow& Row, const std::string& Key)
{
    if (Key == "Name")
        return Row.Name;
    if (Key == "TransparentColor")
        return std::to_string(Row.TransparentColor < 0 ? int64_t(-1) : Row.TransparentColor);
    if (Key == "TransparentColor(Hex)")
        return Format("%.8X", Row.TransparentColor < 0 ? 0xFFFFFFFFu : unsigned(Row.TransparentColor & 0xFFFFFFFF));
    if (Key == "Delay1000")
        return std::to_string(Row.Delay);
    // Whole 1/100 and 1/60 seconds, cut off like the milliseconds' division.
    if (Key == "Delay100")
        return std::to_string(Row.Delay / 10);
    // Multiplying before dividing keeps the precision: 100 ms gives 6000 / 1000 = 6, while 100 /
    // 1000 first would give 0. The 64-bit product cannot overflow for an int delay.
    if (Key == "Delay60")
        return std::to_string(int64_t(Row.Delay) * 60 / 1000);
    if (Key == "Disposal")
        return std::to_string(Row.Disposal);
    if (Key == "FileName")
        return Row.FileName;
    if (Key == "X")
        return std::to_string(Row.X);
    if (Key == "Y")
        return std::to_string(Row.Y);
    if (Key == "Width")
        return std::to_string(Row.Width);
    if (Key == "Height")
        return std::to_string(Row.Height);
    if (Key == "Column")
        return std::to_string(Row.Column);
    if (Key == "Row")
        return std::to_string(Row.Row);
    return std::string();
}

std::string CsvText(const std::vector<std::string>& Keys, const std::vector<std::string>& Captions,
                    const std::vector<TCsvFrameRow>& Rows)
{
    std::string text = CsvLine(Captions);
    for (const TCsvFrameRow& row : Rows) {
        std::vector<std::string> fields;
        for (const std::string& key : Keys)
            fields.push_back(CsvValue(row, key));
        text += CsvLine(fields);
    }
    return text;
}

int CsvChecksOf(int ExportType, int MultiChecks, int ComboChecks, int OldChecks)
{
    const int own = ExportType == 1 ? ComboChecks : MultiChecks;
    // Zero counts as a remembered set and is kept; only a negative value falls back. With
    // ExportType 1 and OldChecks 5, ComboChecks 0 gives 0 and ComboChecks -1 gives 5.
    return own < 0 ? OldChecks : own;
}

std::string ExportFrameFileName(const std::string& Prefix, bool ByFrameName, const std::string& FrameName,
                                int Index, int Digits, int StartNumber, const std::string& Ext)
{
    const std::string prefix = SafeFileNamePart(Prefix, std::string());
    std::string part;
    if (ByFrameName) {
        part = SafeFileNamePart(FrameName, std::to_string(int64_t(Index) + 1));
    } else {
        part = std::to_string(int64_t(StartNumber) + Index);
        // Digits is a minimum width: StartNumber 8, Index 1 and Digits 3 give "009", while 1000
        // stays "1000". The size is cast to int so that a negative Digits compares as negative and
        // adds no zeros.
        if (int(part.size()) < Digits)
            part.insert(0, size_t(Digits) - part.size(), '0');
    }
    return prefix + part + SafeFileNamePart(Ext, std::string());
}

bool ExportTypeHasOptions(const std::string& Mask)
{
    // The Option button stays off for the native type.
    const TFileType* t = FindFileType(Mask);
    // A mask that FindFileType does not know gives null and so false.
    return t && t->Page != TOptionPage::None && !t->Is(TFileTypeId::Vask);
}

}  // namespace kv
