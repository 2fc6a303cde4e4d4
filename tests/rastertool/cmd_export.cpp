// rastertool export IN.vsk FOLDER PREFIX [--ext .png] [--by-name] [--start N] [--digits N]
// [--trim] [--masks] [--csv COLUMN,...]: every frame as its own file in FOLDER, as File >
// Export writes them, and with --csv the index PREFIX.csv with the columns given (the column
// keys, in that order). Prints one line per file written; a frame that cannot be written ends
// the run with its message (exit 1) after the index of the frames written.
#include <cstdio>
#include <string>
#include <vector>

#include "commands/exportcmds.h"
#include "formats/exportrules.h"
#include "platform/sysutils.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

// The caption of a column key; an unknown key is refused.
std::string CaptionOf(const std::string& Key)
{
    for (int n = 0; n < kv::CsvColumnCount; ++n)
        if (Key == kv::CsvColumnKeys[n])
            return kv::CsvColumnCaption(n);
    throw kv::EInvalidArgument("unknown column " + Key);
}

int Export(const Args& args)
{
    if (args.size() < 3)
        throw kv::EInvalidArgument(
            "usage: rastertool export IN.vsk FOLDER PREFIX [--ext .png] [--by-name] [--start N] [--digits N] "
            "[--trim] [--masks] [--csv COLUMN,...]");
    kv::TFrameExportArgs a;
    a.Folder = args[1];
    a.Prefix = args[2];
    std::vector<std::string> keys;
    bool csv = false;
    auto value = [&](size_t& i) -> const std::string& {
        if (i + 1 >= args.size())
            throw kv::EInvalidArgument("missing value after " + args[i]);
        return args[++i];
    };
    for (size_t i = 3; i < args.size(); ++i) {
        const std::string& o = args[i];
        if (o == "--ext")
            a.Ext = value(i);
        else if (o == "--by-name")
            a.ByFrameName = true;
        else if (o == "--start")
            a.StartNumber = ParseDecimal(value(i));
        else if (o == "--digits")
            a.Digits = ParseDecimal(value(i));
        else if (o == "--trim")
            a.Trim = true;
        else if (o == "--masks")
            a.Masks = true;
        else if (o == "--csv") {
            csv = true;
            keys = SplitCommas(value(i));
        } else
            throw kv::EInvalidArgument("unknown option " + o);
    }
    if (a.Ext.empty() || a.Ext[0] != '.')
        a.Ext = "." + a.Ext;
    std::vector<std::string> captions;
    for (const std::string& k : keys)
        captions.push_back(CaptionOf(k));
    kv::TFrameList doc;
    doc.LoadFromFile(args[0]);
    a.Save = kv::ExportSaveArgs(doc, a.Ext);
    const kv::TFrameExportResult r = kv::ExportFrameFiles(doc, a);
    for (const kv::TCsvFrameRow& row : r.Rows)
        std::printf("%s\n", row.FileName.c_str());
    if (csv) {
        const std::string folder = a.Folder.empty() || a.Folder.back() == '/' ? a.Folder : a.Folder + "/";
        const std::string name = folder + kv::SafeFileNamePart(a.Prefix, std::string()) + ".csv";
        kv::WriteExportCsv(name, keys, captions, r.Rows, std::string(), 0);
    }
    if (!r.Error.empty())
        throw kv::EWriteError(r.Error);
    return 0;
}

const Registrar reg("export",
                    "IN.vsk FOLDER PREFIX [--ext .png] [--by-name] [--start N] [--digits N] [--trim] [--masks] "
                    "[--csv COLUMN,...]  (every frame as its own file, with an index)",
                    Export);

}  // namespace
}  // namespace rastertool
