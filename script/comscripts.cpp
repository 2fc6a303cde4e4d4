// The script interpreter: tokens, values, variables, loops, the run and its log, and the
// language commands Dim, =, For, ForLoop and Next.
#include "script/comscripts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "platform/tick.h"
#include "services/kvmodules.h"
#include "script/comscripts_private.h"

namespace kv {

// ---- Small text helpers ------------------------------------------------------------------

namespace {

// Word must be written in lower case, since just the characters of S are lowered. A word that
// would run past the end of S does not match.
bool StartsWithNoCase(const std::string& S, size_t At, const char* Word)
{
    for (size_t i = 0; Word[i]; ++i)
        if (At + i >= S.size() || LowerAscii(S[At + i]) != Word[i])
            return false;
    return true;
}

// The characters around "to" and "step" that let them stand as words.
bool IsWordBoundary(char C) { return std::string_view(" =+-*/%\t").find(C) != std::string_view::npos; }

// The first match wins in Tokenize, so "++" has to stand before "+"; the other way round, "++"
// would be cut into two "+" tokens.
constexpr const char* OperatorWords[] = {"=", "to", "step", "++", "+", "-", "*", "/", "%"};

// How deep "$a[$b[...]]" and the values inside may nest before the text is refused.
constexpr int MaxValueNesting = 64;

}  // namespace

// ---- Tokens ------------------------------------------------------------------------------

std::string TTabStrings::GetToken(int Index) const
{
    // An index outside the list gives an empty string, so the commands can test a token without
    // checking the count first.
    return Index >= 0 && Index < Count() ? Tokens[size_t(Index)] : std::string();
}

std::string TTabStrings::JoinWithTabs() const
{
    std::string s;
    for (size_t i = 0; i < Tokens.size(); ++i) {
        if (i > 0)
            s += '\t';
        s += Tokens[i];
    }
    return s;
}

// Cuts a line into command, operands and operators in one pass: "For $i = 1 to 9" gives For, $i,
// =, 1, to, 9, and "Dim $a[] = 1, 2" gives Dim, $a[], =, 1, 2. Operators become tokens of their
// own, while blanks split just the first token from the rest. The quotes stay in the token, where
// GetStrValue looks for them.
void TTabStrings::Tokenize(const std::string& Line)
{
    Tokens.clear();
    // The line is copied into s as it is scanned, without the escaping backslashes; tokens
    // are cut from s, p is the position of the character at hand in s.
    const std::string in(TrimBlanks(Line));
    std::string s;
    s.reserve(in.size());
    int depth = 0;
    bool quoted = false;
    size_t start = 0;
    // Cuts the token between start and End out of s, trimmed. It may be empty, so two delimiters
    // in a row keep an empty operand between them, whereas the operator branch below drops empty
    // text.
    auto take = [&](size_t End) { Tokens.emplace_back(TrimBlanks(s.substr(start, End - start))); };
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        // The index i runs over in and p over s. They drift apart by one for each dropped
        // backslash, so cuts use positions in s and look-ahead uses positions in in.
        const size_t p = s.size();
        if (quoted) {
            // A backslash before a backslash or a quote is dropped; the escaped character
            // is passed over.
            if (c == '\\' && i + 1 < in.size() && (in[i + 1] == '\\' || in[i + 1] == '"'))
                ++i;
            else if (c == '"')
                quoted = false;
            s += in[i];
            continue;
        }
        s += c;
        if (c == '(') {
            ++depth;
            continue;
        }
        if (c == ')') {
            --depth;
            continue;
        }
        // While there is no token yet, a blank, tab or "=" ends the command word, and that
        // character is dropped. Later blanks stay in the operand until it is trimmed.
        if (Tokens.empty() && (c == ' ' || c == '=' || c == '\t')) {
            take(p);
            start = p + 1;
            continue;
        }
        // Inside parentheses the delimiter does not split, which keeps the arguments of
        // IntToStr($n, 3) together in one token.
        if (c == Delimiter && depth == 0) {
            take(p);
            start = p + 1;
            continue;
        }
        if (c == '"') {
            quoted = true;
            continue;
        }
        for (const char* op : OperatorWords) {
            const size_t n = std::char_traits<char>::length(op);
            if (!StartsWithNoCase(in, i, op))
                continue;
            if (std::isalpha(uint8_t(op[0]))) {
                // "to" and "step" count as operators just when they stand alone; the "to" in
                // "auto" has a letter before it and stays part of the operand.
                const bool before = p == 0 || IsWordBoundary(s[p - 1]);
                const bool after = i + n >= in.size() || IsWordBoundary(in[i + n]);
                if (!before || !after)
                    continue;
            }
            const std::string text(TrimBlanks(s.substr(start, p - start)));
            if (!text.empty())
                Tokens.push_back(text);
            Tokens.push_back(in.substr(i, n));
            // The first character of the operator is already in s. The rest is appended so that s
            // stays in step with in, and start then moves past the whole operator.
            s.append(in, i + 1, n - 1);
            i += n - 1;
            start = s.size();
            break;
        }
    }
    if (start < s.size())
        take(s.size());
}

// ---- Variables and loops -----------------------------------------------------------------

void TVar::SetCount(int N)
{
    // Resizing discards what was there: all N elements become empty strings, which GetInt reads as
    // 0 if they are no number.
    if (N <= 0 || N > MaxScriptArrayCount)
        throw EScriptError("Invalid size");
    Values.assign(size_t(N), std::string());
}

const std::string& TVar::GetStr(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EScriptError("Invalid index");
    return Values[size_t(Index)];
}

void TVar::SetStr(int Index, const std::string& Value)
{
    if (Index < 0 || Index >= Count())
        throw EScriptError("Invalid index");
    Values[size_t(Index)] = Value;
}

int32_t TVar::GetInt(int Index) const
{
    // Text that is no integer reads as 0 here, without an error, unlike
    // TScriptParser::GetIntValue, which raises one.
    int v = 0;
    return TryStrToInt(GetStr(Index), v) ? v : 0;
}

void TVar::SetInt(int Index, int32_t Value) { SetStr(Index, std::to_string(Value)); }

// Names match without regard to ASCII case. The pointer belongs to the list and survives later
// calls of Add, because the list stores each variable in a heap object of its own.
TVar* TVarList::Find(const std::string& Name) const
{
    const auto it = byName_.find(LowerAsciiText(Name));
    return it == byName_.end() ? nullptr : it->second;
}

// Does not look for duplicates: with a name already present, byName_ would keep pointing to the
// older variable. CmdDim therefore calls Find first.
TVar* TVarList::Add(const std::string& Name)
{
    Items.push_back(std::make_unique<TVar>());
    Items.back()->Name = Name;
    byName_.emplace(LowerAsciiText(Name), Items.back().get());
    return Items.back().get();
}

void TLoopList::Push(const TLoopInfo& Info)
{
    // byName_ holds, for each loop name, the positions of its entries in Items, in rising order.
    // Push and Pop must change both together.
    byName_[LowerAsciiText(Info.Name)].push_back(Items.size());
    Items.push_back(Info);
}

// The list must not be empty. Because entries leave in reverse order, the last position stored
// under the name is the one being removed. A name without positions is erased, as Contains tests
// just for the key and Find reads the first position unchecked.
TLoopInfo TLoopList::Pop()
{
    TLoopInfo last = Items.back();
    Items.pop_back();
    const auto it = byName_.find(LowerAsciiText(last.Name));
    it->second.pop_back();
    if (it->second.empty())
        byName_.erase(it);
    return last;
}

bool TLoopList::IsInnermost(const std::string& Name) const
{
    return !Items.empty() && SameTextAscii(Items.back().Name, Name);
}

bool TLoopList::Contains(const std::string& Name) const { return byName_.count(LowerAsciiText(Name)) != 0; }

TLoopInfo TLoopList::Find(const std::string& Name) const
{
    const auto it = byName_.find(LowerAsciiText(Name));
    // Takes the outermost entry of that name. CmdFor refuses a name whose loop is still open, so a
    // script has one entry per name at most.
    return it == byName_.end() ? TLoopInfo{} : Items[it->second.front()];
}

// ---- Arithmetic --------------------------------------------------------------------------

bool ScriptArithmetic(char Op, int32_t A, int32_t B, int32_t& Result)
{
    // Computed in 64 bits, where sums, differences and products of two 32-bit values cannot
    // overflow.
    const int64_t a = A, b = B;
    int64_t r = 0;
    switch (Op) {
    case '+': r = a + b; break;
    case '-': r = a - b; break;
    case '*': r = a * b; break;
    case '/':
    case '%':
        // Both cases would trap or be undefined in plain 32-bit division: a zero divisor, and the
        // lowest value divided by -1, whose quotient 2147483648 does not fit. Result is left
        // unchanged.
        if (b == 0 || (a == std::numeric_limits<int32_t>::min() && b == -1))
            return false;
        r = Op == '/' ? a / b : a % b;
        break;
    default: return false;
    }
    // Keeps the low 32 bits, so results wrap around: 2147483647 + 1 becomes -2147483648.
    Result = int32_t(uint32_t(uint64_t(r)));
    return true;
}

// Pads with zeros to Digits digits, not counting the sign: -5 with 3 digits gives "-005". Longer
// numbers are not cut. The 64-bit copy lets the lowest 32-bit value be negated.
std::string FormatDigits(int32_t Value, int Digits)
{
    const int64_t v = Value;
    std::string digits = std::to_string(v < 0 ? -v : v);
    if (int(digits.size()) < Digits)
        digits.insert(0, size_t(Digits) - digits.size(), '0');
    return v < 0 ? "-" + digits : digits;
}

// ---- Values ------------------------------------------------------------------------------

namespace {

// Counts the nesting of value lookups of one parser (variable indexes and function
// arguments call back into the value readers).
class TNesting {
public:
    explicit TNesting(int& Depth) : depth_(Depth)
    {
        // A constructor that throws gets no destructor call, so the count is taken back here
        // before raising; otherwise it would stay too high for later lookups.
        if (++depth_ > MaxValueNesting) {
            --depth_;
            throw EScriptError("Invalid array");
        }
    }
    ~TNesting() { --depth_; }
    TNesting(const TNesting&) = delete;
    TNesting& operator=(const TNesting&) = delete;

private:
    int& depth_;
};

// Shared by GetSpecialValue and GetVarRef, which call each other through GetIntValue; each level
// of "$a[$b[...]]" therefore adds two to the count.
int ValueNesting = 0;

[[noreturn]] void RaiseNoInteger(const std::string& Text)
{
    throw EConvertError(Format("'%s' is not a valid integer value", Text.c_str()));
}

int32_t TextToInt(const std::string& Text)
{
    int v = 0;
    if (!TryStrToInt(Text, v))
        RaiseNoInteger(Text);
    return v;
}

}  // namespace

// Finds the variable and the element that Text names. A bare "$a" means element 0. For "$a[$b[1]]"
// the cut runs from the first "[" to the closing last character, so GetIntValue receives "$b[1]"
// and comes back here for it. The caller can use Index without another check, since it is tested
// against the variable's count.
TVar& TScriptParser::GetVarRef(const std::string& Text, int& Index)
{
    TNesting nesting(ValueNesting);
    std::string name = Text;
    Index = 0;
    const size_t lb = Text.find('[');
    if (lb != std::string::npos) {
        if (Text.back() != ']')
            throw EScriptError("Invalid array");
        name = Text.substr(0, lb);
        Index = GetIntValue(Text.substr(lb + 1, Text.size() - lb - 2));
    }
    TVar* v = Vars.Find(name);
    if (!v)
        throw EScriptError("Not found a variable");
    if (Index < 0 || Index >= v->Count())
        throw EScriptError("Invalid index");
    return *v;
}

// Tries the forms that stand for something else: a variable, a function call, then an image
// property written as image.property. False means that Text is plain text, which the callers then
// read as a literal. A malformed variable or function argument raises instead of returning false.
bool TScriptParser::GetSpecialValue(const std::string& Text, std::string& Value)
{
    TNesting nesting(ValueNesting);
    if (!Text.empty() && Text[0] == '$') {
        int index = 0;
        Value = GetVarRef(Text, index).GetStr(index);
        return true;
    }
    // Text with a dot goes on to the image properties, unless it starts with a digit: "1.5" is no
    // property and ends here as plain text.
    if (Text.find('.') == std::string::npos || (!Text.empty() && std::isdigit(uint8_t(Text[0])))) {
        const size_t lp = Text.find('(');
        if (lp == std::string::npos)
            return false;
        const size_t rp = Text.find(')', lp + 1);
        if (rp == std::string::npos)
            return false;
        const std::string name = Text.substr(0, lp);
        if (SameTextAscii(name, "Length") || SameTextAscii(name, "High")) {
            const bool high = SameTextAscii(name, "High");
            // The argument is looked up as a variable name and not evaluated. For an array of 5
            // elements Length gives 5 and High gives 4, the last valid index.
            const TVar* v = Vars.Find(std::string(TrimBlanks(Text.substr(lp + 1, rp - lp - 1))));
            if (!v)
                throw EScriptError("Length:Param not found");
            Value = std::to_string(high ? v->Count() - 1 : v->Count());
            return true;
        }
        // With $n holding 7, "IntToStr($n, 3)" gives "007". The first argument must be a variable
        // name, of which element 0 is used; the second may itself be a variable or function.
        if (SameTextAscii(name, "IntToStr")) {
            const std::string args(TrimBlanks(Text.substr(lp + 1)));
            const size_t comma = args.find(',');
            const std::string varName(TrimBlanks(args.substr(0, comma == std::string::npos ? args.find(')') : comma)));
            const TVar* v = Vars.Find(varName);
            if (!v)
                throw EScriptError("IntToStr:Param not found");
            std::string digitsText;
            if (comma != std::string::npos) {
                const size_t close = args.find(')', comma + 1);
                digitsText = TrimBlanks(args.substr(comma + 1, close == std::string::npos ? std::string::npos
                                                                                          : close - comma - 1));
            }
            std::string special;
            const int32_t digits = TextToInt(GetSpecialValue(digitsText, special) ? special : digitsText);
            // The limit is checked before FormatDigits, which would otherwise build a string of
            // whatever length the script asks for.
            if (digits < 0 || digits > MaxIntToStrDigits)
                throw EScriptError("IntToStr:Invalid digits");
            Value = FormatDigits(v->GetInt(0), digits);
            return true;
        }
        if (SameTextAscii(name, "DeltaTime")) {
            // This is the tick count itself, not a difference; a script has to keep one reading
            // and compare it with a later one.
            Value = std::to_string(GetTickCount());
            return true;
        }
        return false;
    }
    const size_t dot = Text.find('.');
    const std::string image = Text.substr(0, dot), property = Text.substr(dot + 1);
    int value = 0;
    // When the lookup yields nothing, text with a dot in it, such as a file name, remains an
    // ordinary string for the caller.
    if (!GetImageProperty(*this, image, property, value))
        return false;
    Value = std::to_string(value);
    return true;
}

std::string TScriptParser::GetStrValue(const std::string& Text)
{
    std::string s;
    // The value of a variable or function is returned as it is; quotes and backslashes are handled
    // for literal text alone.
    if (GetSpecialValue(Text, s))
        return s;
    s = Text;
    if (!s.empty() && s[0] == '"') {
        if (s.back() != '"')
            throw EScriptError("Invalid string value");
        // A lone quote passes the check above as both first and last character, so the length is
        // tested before cutting; it gives an empty string.
        s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
    }
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Just a backslash before another backslash or a quote is dropped. Others stay, so an
        // unquoted path like dir\file is left intact.
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"'))
            ++i;
        out += s[i];
    }
    return out;
}

// Also converts text held in a variable: a variable containing "0x10" gives 16 and one containing
// "true" gives 1. Text that fits none of the forms raises EConvertError.
int32_t TScriptParser::GetIntValue(const std::string& Text)
{
    std::string s;
    if (!GetSpecialValue(Text, s))
        s = Text;
    if (s.size() >= 2 && s[0] == '0' && s[1] == 'x') {
        const std::string hex = s.substr(2);
        // At most 8 digits keeps the number within 32 bits. The upper half comes out negative:
        // 0xFFFFFFFF gives -1.
        if (hex.empty() || hex.size() > 8 || !std::all_of(hex.begin(), hex.end(), [](char C) { return std::isxdigit(uint8_t(C)); }))
            RaiseNoInteger(s);
        return int32_t(uint32_t(std::stoul(hex, nullptr, 16)));
    }
    if (SameTextAscii(s, "true"))
        return 1;
    if (SameTextAscii(s, "false"))
        return 0;
    return TextToInt(s);
}

// Turns a script's path into one for the system: "\img\a.png" becomes BaseFolder + "img/a.png",
// while "\\x\a.png" becomes "//x/a.png" and counts as absolute. The single leading backslash must
// go before the replacement, or it would turn into a slash and make the path absolute. Path is not
// touched when the result is false.
bool TScriptParser::ResolvePath(const std::string& Text, std::string& Path) const
{
    std::string s = Text;
    // One leading backslash names the base folder; two or a slash start an absolute path.
    if (s.size() >= 1 && s[0] == '\\' && (s.size() < 2 || s[1] != '\\'))
        s.erase(0, 1);
    std::replace(s.begin(), s.end(), '\\', '/');
    // A drive letter or an embedded NUL is refused; a NUL would make system calls see a shorter
    // name than the one checked here.
    if ((s.size() >= 2 && s[1] == ':') || FileNameHoldsNul(s))
        return false;
    Path = !s.empty() && s[0] == '/' ? s : BaseFolder + s;
    return true;
}

// The result also serves RunLines as index into Handlers, so CommandNames and Handlers must keep
// the same order.
int TScriptParser::IndexOfCommand(const std::string& Word) const
{
    for (size_t i = 0; i < CommandNames.size(); ++i)
        if (SameTextAscii(CommandNames[i], Word))
            return int(i);
    return -1;
}

// ---- Language commands ---------------------------------------------------------------------

namespace {

// Accepts "Dim $a", "Dim $a[3]" and "Dim $a[] = 1, 2", the first two also with values. A name that
// exists already, in any case of letters, fails the command.
bool CmdDim(TScriptParser& P, const TTabStrings& T)
{
    const std::string t1(TrimBlanks(T.GetToken(1)));
    std::string name = t1;
    int64_t n = 1;
    const size_t lb = t1.find('[');
    if (lb != std::string::npos) {
        if (t1.back() != ']')
            return false;
        const std::string inner = t1.substr(lb + 1, t1.size() - lb - 2);
        int v = 0;
        // With empty brackets the values set the size: the tokens less Dim, the name and "=". "Dim
        // $a[] = 1, 2" has 5 tokens and so 2 elements; without values the size comes out at 0 or
        // less and is refused below. A size that is no number becomes 0 and fails likewise.
        n = inner.empty() ? T.Count() - 3 : TryStrToInt(inner, v) ? v : 0;
        name = t1.substr(0, lb);
    }
    if (name.empty() || name[0] != '$' || n <= 0 || n > MaxScriptArrayCount || P.Vars.Find(name))
        return false;
    TVar& v = *P.Vars.Add(name);
    v.SetCount(int(n));
    if (T.GetToken(2) == "=") {
        // Surplus values are ignored, and elements without a value stay empty.
        for (int i = 3; i < T.Count() && i - 3 < n; ++i)
            v.SetStr(i - 3, P.GetStrValue(T.GetToken(i)));
        return true;
    }
    return T.Count() <= 2;
}

// Handles "$x = a" with 3 tokens and "$x = a op b" with 5, so one operator per line. RunLines gets
// here through the second token, since the first is the variable.
bool CmdAssign(TScriptParser& P, const TTabStrings& T)
{
    const std::string t0 = T.GetToken(0);
    if (t0.empty() || t0[0] != '$' || (T.Count() != 3 && T.Count() != 5))
        return false;
    int index = 0;
    TVar& v = P.GetVarRef(t0, index);
    if (T.Count() == 3) {
        v.SetStr(index, P.GetStrValue(T.GetToken(2)));
        return true;
    }
    const std::string a = P.GetStrValue(T.GetToken(2)), b = P.GetStrValue(T.GetToken(4));
    const std::string op = T.GetToken(3);
    if (op == "++") {
        // "++" joins the texts: 1 ++ 2 gives 12, where 1 + 2 gives 3.
        v.SetStr(index, a + b);
        return true;
    }
    int ia = 0, ib = 0;
    int32_t r = 0;
    // Longer operators such as "to" are refused here, and a single "=" by ScriptArithmetic, which
    // knows just the five arithmetic signs.
    if (op.size() != 1 || !TryStrToInt(a, ia) || !TryStrToInt(b, ib))
        return false;
    // Dividing by zero is an error of the run, not a failed command.
    if ((op == "/" || op == "%") && ib == 0)
        throw EScriptError("Division by zero");
    if (!ScriptArithmetic(op[0], ia, ib, r))
        return false;
    v.SetInt(index, r);
    return true;
}

// Expects For, name, "=", start, "to", end and, optionally, "step" with its value. The variable
// must have been declared with Dim, and its loop must not be open already.
bool CmdFor(TScriptParser& P, const TTabStrings& T)
{
    if (T.GetToken(2) != "=" || !SameTextAscii(T.GetToken(4), "to"))
        return false;
    const std::string name = T.GetToken(1);
    TVar* v = P.Vars.Find(name);
    if (!v || P.Loops.Contains(name))
        return false;
    const int32_t endValue = P.GetIntValue(T.GetToken(5));
    int32_t step = 1;
    if (T.Count() > 6) {
        if (!SameTextAscii(T.GetToken(6), "step") || T.Count() < 8)
            return false;
        step = P.GetIntValue(T.GetToken(7));
    }
    const int32_t start = P.GetIntValue(T.GetToken(3));
    // Assigned after the end, step and start have been read, so those may still use the variable's
    // previous value.
    v->SetInt(0, start);
    // A step of 0 would never finish the loop.
    if (step == 0)
        return false;
    // A start beyond the end for the direction of the step fails the command and does not skip the
    // loop; equal start and end give one pass.
    if (!((start < endValue && step > 0) || (start > endValue && step < 0) || start == endValue))
        return false;
    // The line after this one is the ForLoop line that PrepareLines inserted, where each pass
    // begins.
    P.Loops.Push(TLoopInfo{name, endValue, step, P.CurrentLine + 1});
    return true;
}

// Tests the variable before each pass, the first included. "For $i = 1 to 3" runs with 1, 2 and 3
// and ends when the test sees 4, which the variable then keeps.
bool CmdForLoop(TScriptParser& P, const TTabStrings& T)
{
    const std::string name = T.GetToken(1);
    const TVar* v = P.Vars.Find(name);
    if (!v)
        return false;
    const TLoopInfo loop = P.Loops.Find(name);
    const int32_t value = v->GetInt(0);
    const bool finished = (loop.Step < 0 && value < loop.EndValue) || (loop.Step > 0 && value > loop.EndValue);
    if (!finished)
        return true;
    const int32_t next = P.FindNextLine(name, P.CurrentLine);
    if (next >= 0) {
        if (P.Loops.Count() > 0)
            P.Loops.Pop();
        // RunLines adds 1 after the command, so the run goes on behind the Next line and does not
        // execute Next again.
        P.CurrentLine = next;
        return true;
    }
    // With no matching Next further down, the run ends here as if the last line had been reached.
    P.CurrentLine = int32_t(P.Lines.size());
    return true;
}

// Steps the variable and jumps back to the ForLoop line, leaving the end test to CmdForLoop. Just
// the innermost loop may be continued, so crossed loops fail.
bool CmdNext(TScriptParser& P, const TTabStrings& T)
{
    const std::string name = T.GetToken(1);
    TVar* v = P.Vars.Find(name);
    if (!v || !P.Loops.IsInnermost(name))
        return false;
    const TLoopInfo& loop = P.Loops.Items.back();
    const int64_t next = int64_t(v->GetInt(0)) + loop.Step;
    v->SetInt(0, int32_t(uint32_t(uint64_t(next))));
    // A count that leaves the 32-bit range has passed any end value: the loop is done.
    if (next > std::numeric_limits<int32_t>::max() || next < std::numeric_limits<int32_t>::min()) {
        // Without this exit, a loop up to 2147483647 would wrap to -2147483648, pass the test in
        // CmdForLoop and go on endlessly. The reference loop must not be used after Pop.
        P.Loops.Pop();
        return true;
    }
    // One less than the target, because RunLines adds 1 after the command: for LoopLine 5 this
    // sets 4.
    P.CurrentLine = loop.LoopLine - 1;
    return true;
}

}  // namespace

// A null result means that the number belongs to none of the language commands handled here.
TScriptParser::THandler LanguageCommand(int Number)
{
    switch (Number) {
    case ScriptCmdDim: return CmdDim;
    case ScriptCmdFor: return CmdFor;
    case ScriptCmdForLoop: return CmdForLoop;
    case ScriptCmdNext: return CmdNext;
    case ScriptCmdAssign: return CmdAssign;
    default: return nullptr;
    }
}

// ---- The run -------------------------------------------------------------------------------

TScriptParser::TScriptParser() : Images(std::make_unique<TScriptImageManager>()) { RegisterScriptCommands(*this); }

TScriptParser::~TScriptParser() = default;

// Puts a ForLoop line with the same operands after each For line. For then runs once to set up the
// loop, while Next returns to ForLoop for each pass. Line numbers in the run's messages count in
// this expanded list.
std::vector<std::string> TScriptParser::PrepareLines(const std::vector<std::string>& Source)
{
    std::vector<std::string> lines;
    lines.reserve(Source.size());
    for (const std::string& line : Source) {
        lines.push_back(line);
        TTabStrings t;
        t.Delimiter = ',';
        t.Tokenize(line);
        if (SameTextAscii(t.GetToken(0), "For")) {
            t.Tokens[0] = "ForLoop";
            lines.push_back(t.JoinWithTabs());
        }
    }
    return lines;
}

int32_t TScriptParser::FindNextLine(const std::string& Name, int32_t After)
{
    // The index of Next lines is built on first use. nextLinesOf_ holds the line count plus 1, so
    // 0 can mean "not built" even for an empty list.
    if (nextLinesOf_ != Lines.size() + 1) {
        nextLines_.clear();
        for (size_t i = 0; i < Lines.size(); ++i) {
            TTabStrings t;
            t.Tokenize(Lines[i]);
            if (SameTextAscii(t.GetToken(0), "Next"))
                nextLines_[LowerAsciiText(t.GetToken(1))].push_back(int32_t(i));
        }
        nextLinesOf_ = Lines.size() + 1;
    }
    const auto it = nextLines_.find(LowerAsciiText(Name));
    if (it == nextLines_.end())
        return -1;
    // Finds the first Next strictly after the given line; the positions are sorted because the
    // lines were scanned in order.
    const auto line = std::upper_bound(it->second.begin(), it->second.end(), After);
    return line == it->second.end() ? -1 : *line;
}

// Executes the lines as given, so For loops need them to have gone through PrepareLines. A handler
// that returns false ends the run with a message in the log; an exception from a handler passes
// through to the caller.
bool TScriptParser::RunLines(const std::vector<std::string>& Source, const std::function<void(const std::string&)>& Log)
{
    Vars.Clear();
    Loops.Clear();
    Lines = Source;
    // Forces FindNextLine to rebuild its index, as a new script may happen to have the same number
    // of lines.
    nextLinesOf_ = 0;
    CurrentLine = 0;
    while (CurrentLine >= 0 && size_t(CurrentLine) < Lines.size()) {
        const std::string line(TrimBlanks(Lines[size_t(CurrentLine)]));
        if (!line.empty()) {
            TTabStrings t;
            t.Delimiter = ',';
            t.Tokenize(line);
            if (t.GetToken(0).empty() || t.GetToken(0)[0] != ';') {
                int command = IndexOfCommand(t.GetToken(0));
                // In an assignment such as "$x = 1" the first token is the variable and the
                // command "=" comes second.
                if (command < 0)
                    command = IndexOfCommand(t.GetToken(1));
                if (command < 0) {
                    Log(Format("Invalid command at line %d", CurrentLine + 1));
                    return false;
                }
                if (!Handlers[size_t(command)](*this, t)) {
                    Log(Format("Command Error at line %d", CurrentLine + 1));
                    return false;
                }
            }
        }
        // Also runs after a handler has changed CurrentLine, so handlers set the line before the
        // one they want next.
        ++CurrentLine;
    }
    Log("Succeeded");
    return true;
}

namespace {

// The log file: opened without following a link, a regular file only, truncated.
class TScriptLog {
public:
    explicit TScriptLog(const std::string& FileName)
    {
        // O_NONBLOCK keeps the open from hanging on a pipe without a reader. O_TRUNC is left out
        // so that nothing is emptied until fstat has shown a regular file.
        fd_ = open(FileName.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        struct stat st {};
        if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd_, 0) != 0) {
            // The destructor does not run when the constructor throws, so the descriptor is closed
            // here.
            if (fd_ >= 0)
                close(fd_);
            throw EScriptError(Format("Cannot create the log file %s", FileName.c_str()));
        }
    }
    ~TScriptLog() { close(fd_); }
    TScriptLog(const TScriptLog&) = delete;
    TScriptLog& operator=(const TScriptLog&) = delete;

    void WriteLine(const std::string& Line)
    {
        const std::string text = Line + "\n";
        size_t done = 0;
        while (done < text.size()) {
            // write may take just part of the text, so the loop continues from what has been
            // written.
            const ssize_t n = write(fd_, text.data() + done, text.size() - done);
            if (n <= 0)
                throw EScriptError("Cannot write the log file");
            done += size_t(n);
        }
    }

private:
    int fd_ = -1;
};

// The result ends with a slash, so that a relative folder can be appended directly. The buffer
// doubles while the path does not fit; other failures give the root folder.
std::string CurrentFolder()
{
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE)
            return "/";
        buf.resize(buf.size() * 2);
    }
    std::string s = buf.data();
    return s.empty() || s.back() != '/' ? s + "/" : s;
}

bool ReadScriptFile(const std::string& FileName, std::vector<std::string>& Lines)
{
    struct stat st {};
    // Directories are refused up front, since opening one as a stream can succeed on some systems.
    if (stat(FileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    std::ifstream in(FileName, std::ios::binary);
    if (!in)
        return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A UTF-8 byte order mark would stick to the first word and keep it from matching a command.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    Lines.clear();
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        Lines.push_back(text.substr(start, i - start));
        // CR LF counts as one line end, so "a\r\nb" gives two lines and no empty one between them.
        // A lone CR or LF ends a line too.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        Lines.push_back(text.substr(start));
    return true;
}

}  // namespace

// Returns 0 when the script succeeds and 1 when it cannot be read or a line fails. BaseFolder
// becomes the script's own folder, made absolute and ending in a slash, as ResolvePath appends to
// it directly.
int TScriptParser::Run(const std::string& FileName)
{
    const size_t slash = FileName.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
    if (folder.empty() || folder[0] != '/')
        folder = CurrentFolder() + folder;
    BaseFolder = folder;
    Vars.Clear();
    Loops.Clear();

    // Opened before the script is read, so a missing script still leaves a log with its time and
    // name, and a log that cannot be created stops the run before any command.
    TScriptLog log(AppFolder() + "script.log");
    char stamp[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    log.WriteLine(std::string(stamp) + " " + FileName);

    std::vector<std::string> source;
    if (!ReadScriptFile(FileName, source)) {
        std::fputs("Script source file is not found\n", stdout);
        return 1;
    }
    return RunLines(PrepareLines(source), [&](const std::string& Line) { log.WriteLine(Line); }) ? 0 : 1;
}

// Adds a third exit code to those of Run: 2 for an exception, such as a division by zero or an
// unknown variable, which is reported on stderr and not in the log.
int RunScriptMode(const std::string& FileName)
{
    try {
        TScriptParser parser;
        return parser.Run(FileName);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Korvelle: %s\n", e.what());
        return 2;
    }
}

}  // namespace kv
