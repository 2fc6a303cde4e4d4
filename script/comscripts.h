// The command-line script language: a line-oriented script of image commands with string
// variables, arrays, integer arithmetic and counted loops, run without any window. Every
// run writes "script.log" beside the program.
//
// comscripts.cpp holds the interpreter (tokens, values, variables, loops, the run and its
// log, the language commands), comscripts_images.cpp the image commands and the named
// images, comscripts_files.cpp the reading and writing of image files by type.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sysutils.h"

namespace kv {

class TFrameList;
class TCustomLayer;
class TFastLayer;
class TScriptParser;

// Errors that end a run (the log keeps the lines written before; the program reports the
// text and exits with a failure status).
KV_EXCEPTION(EScriptError, Exception);

// The tokens of one line and the delimiter that separates arguments (TAB unless set). It lives
// in a namespace of its own: the shell's TTabStrings (shell/mvsysutils.h) is another class of
// the same name in the same program, and two classes under one linker name would share their
// inline members.
inline namespace script {
class TTabStrings {
public:
    std::string GetToken(int Index) const;
    int Count() const { return int(Tokens.size()); }
    // All tokens joined with one TAB between them, whatever the delimiter.
    std::string JoinWithTabs() const;
    // Splits Line: the first word ends at a blank, "=" or TAB; the rest splits at the
    // delimiter outside quotations and parentheses, and around the operator words.
    void Tokenize(const std::string& Line);

    std::vector<std::string> Tokens;
    char Delimiter = '\t';
};
}  // namespace script

// A string variable: its name keeps the leading "$"; it holds Count elements.
class TVar {
public:
    int Count() const { return int(Values.size()); }
    void SetCount(int N);                          // "Invalid size" for N <= 0
    const std::string& GetStr(int Index) const;    // "Invalid index" outside
    void SetStr(int Index, const std::string& Value);
    int32_t GetInt(int Index) const;               // 0 for an element that is no number
    void SetInt(int Index, int32_t Value);
    const std::string& GetValue() const { return GetStr(0); }
    void SetValue(const std::string& Value) { SetStr(0, Value); }

    std::vector<std::string> Values;
    std::string Name;
};

class TVarList {
public:
    // First variable whose name equals Name without regard to case; null when none.
    TVar* Find(const std::string& Name) const;
    TVar* Add(const std::string& Name);
    void Clear()
    {
        Items.clear();
        byName_.clear();
    }
    std::vector<std::unique_ptr<TVar>> Items;

private:
    std::unordered_map<std::string, TVar*> byName_;  // lower-case name: its first variable
};

struct TLoopInfo {
    std::string Name;
    int32_t EndValue = 0;
    int32_t Step = 0;
    int32_t LoopLine = -1;  // the index of the loop's "ForLoop" line
};

// The open loops, innermost last.
class TLoopList {
public:
    void Clear()
    {
        Items.clear();
        byName_.clear();
    }
    int Count() const { return int(Items.size()); }
    void Push(const TLoopInfo& Info);
    TLoopInfo Pop();
    bool IsInnermost(const std::string& Name) const;
    bool Contains(const std::string& Name) const;
    // The first loop of that name; an empty one (loop line -1, step 0) when none.
    TLoopInfo Find(const std::string& Name) const;
    std::vector<TLoopInfo> Items;

private:
    std::unordered_map<std::string, std::vector<size_t>> byName_;  // lower-case name: its indexes
};

class TScriptImageManager;

// Limits of the interpreter: elements of one array, digits of IntToStr.
constexpr int MaxScriptArrayCount = 1 << 20;
constexpr int MaxIntToStrDigits = 255;

class TScriptParser {
public:
    using THandler = std::function<bool(TScriptParser& Parser, const TTabStrings& Tokens)>;

    TScriptParser();
    ~TScriptParser();
    TScriptParser(const TScriptParser&) = delete;
    TScriptParser& operator=(const TScriptParser&) = delete;

    // Runs a script file; returns the process exit status: 0 when the last line of the log
    // is "Succeeded", 1 otherwise. Errors of EScriptError and the readers pass to the caller.
    int Run(const std::string& FileName);
    // Runs script lines already loaded (the pre-pass included); writes the last log line
    // to Log. Returns true for "Succeeded".
    bool RunLines(const std::vector<std::string>& Lines, const std::function<void(const std::string&)>& Log);

    // ---- Values --------------------------------------------------------------------
    bool GetSpecialValue(const std::string& Text, std::string& Value);
    std::string GetStrValue(const std::string& Text);
    int32_t GetIntValue(const std::string& Text);
    // The variable and element index a text "$name" or "$name[index]" names.
    TVar& GetVarRef(const std::string& Text, int& Index);
    // A file argument resolved against the base folder; false for a name that cannot be
    // a path here (a drive letter).
    bool ResolvePath(const std::string& Text, std::string& Path) const;

    // Finds a command word (without regard to case); -1 when none.
    int IndexOfCommand(const std::string& Word) const;
    // The script's lines after the pre-pass that inserts a "ForLoop" line after each "For".
    static std::vector<std::string> PrepareLines(const std::vector<std::string>& Source);
    // The first line after After that reads "Next" and Name (both without regard to case,
    // split at TABs); -1 when none.
    int32_t FindNextLine(const std::string& Name, int32_t After);

    std::unique_ptr<TScriptImageManager> Images;
    std::string BaseFolder;  // always ending in "/"
    std::vector<std::string> CommandNames;
    std::vector<THandler> Handlers;
    TVarList Vars;
    TLoopList Loops;
    std::vector<std::string> Lines;
    int32_t CurrentLine = 0;

private:
    // The "Next" lines of each lower-case variable name in order, made from Lines at the
    // first search of a run.
    std::unordered_map<std::string, std::vector<int32_t>> nextLines_;
    size_t nextLinesOf_ = 0;  // Lines.size() + 1 when nextLines_ was made, 0 when not
};

// Command numbers of the language commands.
enum : int { ScriptCmdDim = 15, ScriptCmdFor = 16, ScriptCmdForLoop = 17, ScriptCmdNext = 18, ScriptCmdAssign = 19 };

// Registers the command words and handlers in table order (comscripts_images.cpp gives the
// image commands).
void RegisterScriptCommands(TScriptParser& Parser);

// Integer arithmetic of "=": the operation in 64 bits wrapped to 32; false for a zero
// divisor and for the minimum divided by -1.
bool ScriptArithmetic(char Op, int32_t A, int32_t B, int32_t& Result);

// The "%.Nd" text of IntToStr: at least Digits digits, leading zeros, the sign in front.
std::string FormatDigits(int32_t Value, int Digits);

// Script mode of the program: runs FileName and returns the exit status (0 only for a
// run that succeeded); an error that ends the run is reported on standard error.
int RunScriptMode(const std::string& FileName);

}  // namespace kv
