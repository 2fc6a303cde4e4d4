// The rules of exporting a document's frames that need no display: the columns of the frame
// property index and their captions, the index as RFC 4180 text, the names of the exported
// files, and the remembered column sets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// The columns of the frame property index, in list order; the last two only for the
// combined image.
constexpr int CsvColumnCount = 14;
constexpr int CsvMultiColumnCount = 12;
extern const char* const CsvColumnKeys[CsvColumnCount];
// The columns a type lists: 12 for multiple files (ExportType 0), 14 for the combined image.
int CsvColumnsOfType(int ExportType);
// The caption of column N in the current language (texts of section "Common", stripped):
// "Name", "Transparent color", "Transparent color(Hex)", "Delay(1/1000)", ... "X", "Y", ...
std::string CsvColumnCaption(int N);

// One field as RFC 4180 text: in double quotes, a quote inside doubled, so that commas and
// line breaks stay inside the field.
std::string CsvField(const std::string& Text);
// The fields joined by commas, ended by CR LF.
std::string CsvLine(const std::vector<std::string>& Fields);

// What the index tells of one exported frame.
struct TCsvFrameRow {
    std::string Name;
    int64_t TransparentColor = -1;  // the frame's transparent pixel value, or -1 for none
    int Delay = 0;                  // milliseconds
    int Disposal = 0;
    std::string FileName;
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    int Column = 0;
    int Row = 0;
};
// The row's value of a column key ("Delay100" the delay in whole 1/100 s, "Delay60" in whole
// 1/60 s, "TransparentColor" decimal and "TransparentColor(Hex)" eight upper-case hexadecimal
// digits, an absent colour -1 and "FFFFFFFF").
std::string CsvValue(const TCsvFrameRow& Row, const std::string& Key);
// The whole index: a header line of the captions, then one line a row, with the columns Keys.
std::string CsvText(const std::vector<std::string>& Keys, const std::vector<std::string>& Captions,
                    const std::vector<TCsvFrameRow>& Rows);

// The column set remembered for a type from the settings: the type's own key, or the older
// common key where the type's key was missing (negative).
int CsvChecksOf(int ExportType, int MultiChecks, int ComboChecks, int OldChecks);

// The file name (without folder) of an exported frame: the prefix, then either the frame's
// name or StartNumber + Index with at least Digits digits (zeros in front), then Ext (with its
// dot). Prefix and frame name keep only characters safe in one file name; a frame name without
// any gives the frame's number (Index + 1).
std::string ExportFrameFileName(const std::string& Prefix, bool ByFrameName, const std::string& FrameName,
                                int Index, int Digits, int StartNumber, const std::string& Ext);

// The file types of the export dialog, in list order ("*.vsk", "*.bmp", ...).
constexpr int ExportTypeCount = 11;
extern const char* const ExportTypeMasks[ExportTypeCount];
// Whether a type (a mask such as "*.jpg") has an options dialog: all but "*.vsk".
bool ExportTypeHasOptions(const std::string& Mask);

}  // namespace kv
