// The script interpreter in process: tokens, values, variables, arithmetic, loops and the
// last line of the log.
#include "script/comscripts.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

using namespace kv;

namespace {

// Checks the script interpreter from the bottom up: tokens first, then values and paths, 32-bit
// arithmetic, and finally whole scripts. Script tests pass their text through SplitLines,
// PrepareLines and RunLines, and take the last logged line as the verdict, either "Succeeded" or
// an error with its line number. The parser keeps its variables after a run, so a test can run a
// script and then read the results from the same object. Many tests are tables whose failure
// message is the input text.
std::vector<std::string> Tokens(const std::string& Line, char Delimiter = ',')
{
    TTabStrings t;
    t.Delimiter = Delimiter;
    t.Tokenize(Line);
    return t.Tokens;
}

// Blank lines inside the text are kept, so they still count in the line numbers of the log; a
// final newline adds no extra line.
std::vector<std::string> SplitLines(const std::string& Text)
{
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// Runs script text (with the pre-pass) and returns the last log line.
std::string RunText(TScriptParser& P, const std::string& Text)
{
    // Each logged line overwrites the one before. An exception from RunLines passes to the caller,
    // and the text logged so far is lost.
    std::string last;
    P.RunLines(TScriptParser::PrepareLines(SplitLines(Text)), [&](const std::string& L) { last = L; });
    return last;
}

std::string Value(TScriptParser& P, const std::string& Name, int Index = 0)
{
    TVar* v = P.Vars.Find(Name);
    return v ? v->GetStr(Index) : "<none>";
}

}  // namespace

TEST(ScriptTokens, SplitsLinesAsTheLanguageReadsThem)
{
    struct Case {
        std::string Line;
        std::vector<std::string> Expected;
    };
    // With spaces around it "=" is a token, while "$a=5" loses it. A minus splits even a bare file
    // name, so a-b.png needs quotes, and a plus splits inside a call's parentheses. The words "to"
    // and "step" split when they stand alone: $tomato stays whole, and a "to" directly after a
    // closing quote is not found.
    const Case cases[] = {
        {"$a = 5", {"$a", "=", "5"}},
        {"$a=5", {"$a", "5"}},
        {"New img, 10, 20, 24", {"New", "img", "10", "20", "24"}},
        {"  Fill img , 0xFF  ", {"Fill", "img", "0xFF"}},
        {"Fill img, -1", {"Fill", "img", "-", "1"}},
        {"Save img, a-b.png", {"Save", "img", "a", "-", "b.png"}},
        {"Save img, \"a-b.png\"", {"Save", "img", "\"a-b.png\""}},
        {"For $i = 0 to 2", {"For", "$i", "=", "0", "to", "2"}},
        {"For $i = 0 TO 9 Step 3", {"For", "$i", "=", "0", "TO", "9", "Step", "3"}},
        {"$total = $atom + $i", {"$total", "=", "$atom", "+", "$i"}},
        {"$s = \"x\" ++ IntToStr($i, 3)", {"$s", "=", "\"x\"", "++", "IntToStr($i, 3)"}},
        {"$s = IntToStr($i+1, 3)", {"$s", "=", "IntToStr($i", "+", "1, 3)"}},
        {"$q = \"a\\\"b\"", {"$q", "=", "\"a\"b\""}},
        {"$q = \"a\\\\b\"", {"$q", "=", "\"a\\b\""}},
        {"$q = \"1,2 = 3\"", {"$q", "=", "\"1,2 = 3\""}},
        {"Dim $a[] = 1, 2, 3", {"Dim", "$a[]", "=", "1", "2", "3"}},
        {"Delete,img", {"Delete", "img"}},
        {"Trim img,,", {"Trim", "img", ""}},
        {"; a comment line", {";", "a comment line"}},
        {"$x = $a % $b", {"$x", "=", "$a", "%", "$b"}},
        {"$tomato = $stepper", {"$tomato", "=", "$stepper"}},
        {"$q = \"\\\"\\\\\" ++ \"to\"", {"$q", "=", "\"\"\\\"", "++", "\"to\""}},
        {"For $i = \"\\\"\"to 5", {"For", "$i", "=", "\"\"\"to 5"}},
        {"For $i = \"\\\"\" to 5", {"For", "$i", "=", "\"\"\"", "to", "5"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.Line), c.Expected) << c.Line;
    // A long line of escapes: every escaped character kept once, the operator after it found.
    std::string line = "$q = \"", quoted = "\"";
    // Even rounds add an escaped backslash and odd rounds an escaped quote, so the string ends
    // with an escaped quote directly before the real closing one. At this length, work that grows
    // with the square of the line would show in the run time.
    for (int i = 0; i < 200000; ++i) {
        line += i % 2 ? "\\\"" : "\\\\";
        quoted += i % 2 ? "\"" : "\\";
    }
    line += "\" ++ \"b\"";
    quoted += "\"";
    EXPECT_EQ(Tokens(line), (std::vector<std::string>{"$q", "=", quoted, "++", "\"b\""}));
}

TEST(ScriptTokens, JoinsWithTabsWhateverTheDelimiter)
{
    TTabStrings t;
    t.Delimiter = ',';
    t.Tokenize("For $i = 0 to 2");
    EXPECT_EQ(t.JoinWithTabs(), "For\t$i\t=\t0\tto\t2");
    // A line joined with tabs is read back by setting the delimiter to a tab.
    EXPECT_EQ(Tokens("Next\t$i", '\t'), (std::vector<std::string>{"Next", "$i"}));
    // An index past the last token gives an empty string and does not raise.
    EXPECT_EQ(t.GetToken(99), "");
}

TEST(ScriptValues, ReadsStringsIntegersAndSpecialValues)
{
    TScriptParser p;
    // The -7 is quoted because a bare one would split into a minus and a 7.
    ASSERT_EQ(RunText(p, "Dim $a[] = 10, \"-7\", \"x\\\"y\"\nDim $i = 7\nDim $n = \"0x1F\""), "Succeeded");
    struct Case {
        std::string Text;
        std::string Str;
    };
    // A name without an index reads element 0. Text that is neither a variable, a quoted string
    // nor a known function, such as Other(x), comes back unchanged.
    const Case strings[] = {
        {"$a", "10"},          {"$a[1]", "-7"},     {"$a[2]", "x\"y"},      {"\"plain\"", "plain"},
        {"\"", ""},            {"bare", "bare"},    {"Length($a)", "3"},    {"High($a)", "2"},
        {"IntToStr($i, 3)", "007"}, {"IntToStr($a[1], 2)", "<raise>"}, {"a.png", "a.png"},
        {"Other(x)", "Other(x)"}, {"\"\\\\\"", "\\"},
    };
    for (const Case& c : strings) {
        std::string got;
        try {
            got = p.GetStrValue(c.Text);
        } catch (const Exception&) {
            got = "<raise>";
        }
        EXPECT_EQ(got, c.Str) << c.Text;
    }
    struct IntCase {
        std::string Text;
        int64_t Value;  // below INT32_MIN: raises
    };
    constexpr int64_t raises = std::numeric_limits<int64_t>::min();
    // Hexadecimal covers the full 32 bits, so 0xFFFFFFFF is -1, but nine digits raise. Decimal
    // 2147483648 is one above the largest value and raises too, where it could have wrapped. The
    // variable $n holds the text 0x1F and converts to 31, while the quoted literal "5" is refused.
    const IntCase ints[] = {
        {"12", 12},   {"0x10", 16},  {"0xFFFFFFFF", -1}, {"0X10", 16},    {"true", 1},  {"FALSE", 0},
        {"$a", 10},   {"$a[1]", -7}, {"\"5\"", raises},  {"", raises},    {"abc", raises}, {"0x", raises},
        {"0x123456789", raises},     {"2147483648", raises}, {"Length($a)", 3}, {"$n", 31},
    };
    for (const IntCase& c : ints) {
        int64_t got = 0;
        try {
            got = p.GetIntValue(c.Text);
        } catch (const Exception&) {
            got = raises;
        }
        EXPECT_EQ(got, c.Value) << c.Text;
    }
}

TEST(ScriptValues, RaisesTheLanguagesErrors)
{
    TScriptParser p;
    // Two elements have the indexes 0 and 1, which makes $a[2] the first invalid one. The 256 in
    // $d is a digit count that IntToStr refuses.
    ASSERT_EQ(RunText(p, "Dim $a[2]\nDim $d = 256"), "Succeeded");
    const std::pair<std::string, std::string> cases[] = {
        {"$a[2]", "Invalid index"},         {"$a[-1", "Invalid array"},
        {"$zz", "Not found a variable"},    {"\"open", "Invalid string value"},
        {"Length($zz)", "Length:Param not found"}, {"High($zz)", "Length:Param not found"},
        {"IntToStr($zz, 2)", "IntToStr:Param not found"},
        {"IntToStr($a, $d)", "IntToStr:Invalid digits"},
    };
    // Builds $a[0], then $a[$a[0]], and so on to 100 levels, which must end in an ordinary script
    // error.
    std::string deep = "0";
    for (int i = 0; i < 100; ++i)
        deep = "$a[" + deep + "]";
    std::vector<std::pair<std::string, std::string>> all(std::begin(cases), std::end(cases));
    all.emplace_back(deep, "Invalid array");
    for (const auto& [text, message] : all) {
        try {
            p.GetStrValue(text);
            // Records the missing exception without leaving the loop, so the remaining cases still
            // run.
            ADD_FAILURE() << text << " did not raise";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message) << text;
        }
    }
}

TEST(ScriptValues, ResolvesPathsAgainstTheBaseFolder)
{
    TScriptParser p;
    p.BaseFolder = "/work/jobs/";
    // One leading backslash is still relative to the base folder, while a leading slash is
    // absolute. Two backslashes start a host path, which is not put under the base, and empty text
    // gives the base folder itself.
    const std::pair<std::string, std::string> cases[] = {
        {"out.png", "/work/jobs/out.png"}, {"sub\\out.png", "/work/jobs/sub/out.png"},
        {"/tmp/x.png", "/tmp/x.png"},      {"\\tmp\\x.png", "/work/jobs/tmp/x.png"},
        {"\\x.png", "/work/jobs/x.png"},  {"\\\\host\\x.png", "//host/x.png"},
        {"", "/work/jobs/"},
    };
    for (const auto& [text, path] : cases) {
        std::string got;
        EXPECT_TRUE(p.ResolvePath(text, got)) << text;
        EXPECT_EQ(got, path) << text;
    }
    std::string got;
    // Drive letters are refused through the return value, with or without a backslash after the
    // colon.
    EXPECT_FALSE(p.ResolvePath("C:\\x.png", got));
    EXPECT_FALSE(p.ResolvePath("c:x.png", got));
}

TEST(ScriptArithmetic, WrapsTo32BitsAndRefusesWhatWouldTrap)
{
    constexpr int32_t mn = std::numeric_limits<int32_t>::min(), mx = std::numeric_limits<int32_t>::max();
    struct Case {
        char Op;
        int32_t A, B;
        bool Ok;
        int32_t Result;
    };
    // Results wrap to 32 bits: 65536 * 65536 is 2 to the power 32, which leaves 0. Division
    // truncates toward zero and the remainder takes the sign of the left operand, so -7 / 2 is -3
    // and -7 % 2 is -1. The smallest value divided by -1 would be 2147483648, which does not fit,
    // so it is refused just as a zero divisor is.
    const Case cases[] = {
        {'+', 2, 3, true, 5},       {'-', 2, 3, true, -1},     {'*', -4, 5, true, -20},
        {'/', 7, 2, true, 3},       {'/', -7, 2, true, -3},    {'%', -7, 2, true, -1},
        {'%', 7, -2, true, 1},      {'+', mx, 1, true, mn},    {'*', 65536, 65536, true, 0},
        {'-', mn, 1, true, mx},     {'/', 1, 0, false, 0},     {'%', 1, 0, false, 0},
        {'/', mn, -1, false, 0},    {'%', mn, -1, false, 0},   {'/', mn, 1, true, mn},
        {'^', 1, 1, false, 0},
    };
    for (const Case& c : cases) {
        int32_t r = 0;
        EXPECT_EQ(ScriptArithmetic(c.Op, c.A, c.B, r), c.Ok) << c.A << c.Op << c.B;
        // The result is compared after a success only; what a refused operation leaves in it is
        // not fixed here.
        if (c.Ok) {
            EXPECT_EQ(r, c.Result) << c.A << c.Op << c.B;
        }
    }
    // The digit count is a minimum that leaves out the sign: -7 becomes -007, and 1234 is not cut
    // to two digits. The smallest integer has no positive counterpart in 32 bits, so formatting
    // must not depend on negating it there.
    EXPECT_EQ(FormatDigits(7, 3), "007");
    EXPECT_EQ(FormatDigits(-7, 3), "-007");
    EXPECT_EQ(FormatDigits(1234, 2), "1234");
    EXPECT_EQ(FormatDigits(mn, 0), "-2147483648");
}

TEST(ScriptLanguage, DimAssignAndConcatenate)
{
    TScriptParser p;
    ASSERT_EQ(RunText(p, "Dim $a = 1, 2, 3\n"
                         "Dim $b[] = 1, 2, 3\n"
                         "Dim $c[5] = 1\n"
                         "Dim $i = 7\n"
                         "Dim $s\n"
                         "$s = \"x\" ++ IntToStr($i, 3)\n"
                         "$b[2] = $b[0] * \"40\"\n"
                         "$c[4] = $i % \"4\"\n"
                         "$i = $i - \"10\"\n"),
              "Succeeded");
    // Without brackets a variable has one element and the further initial values are dropped.
    // Empty brackets take the size from the list, and [5] leaves the elements without a value
    // empty.
    EXPECT_EQ(p.Vars.Find("$a")->Count(), 1);
    EXPECT_EQ(Value(p, "$a"), "1");
    // Declared as $b and found as $B, since names ignore letter case.
    EXPECT_EQ(p.Vars.Find("$B")->Count(), 3);
    EXPECT_EQ(Value(p, "$b", 2), "40");
    EXPECT_EQ(p.Vars.Find("$c")->Count(), 5);
    EXPECT_EQ(Value(p, "$c", 1), "");
    EXPECT_EQ(Value(p, "$c", 4), "3");
    EXPECT_EQ(Value(p, "$s"), "x007");
    EXPECT_EQ(Value(p, "$i"), "-3");
}

TEST(ScriptLanguage, LoopsCountAsWritten)
{
    struct Case {
        std::string Loop;
        std::string Values;  // the body's record of the loop variable
        std::string After;   // the variable after the loop
    };
    // After a loop the variable holds the first value not run: 0 to 9 step 4 runs 0, 4 and 8 and
    // leaves 12. In the last case 2147483647 + 2 wraps to -2147483647, which is below the limit
    // again, so comparing the wrapped value with the limit would keep the loop going.
    const Case cases[] = {
        {"For $i = 0 to 2", "|0|1|2", "3"},
        {"For $i = 2 to 0 step $m", "|2|1|0", "-1"},
        {"For $i = 3 to 3 step 5", "|3", "8"},
        {"For $i = 0 to 9 step 4", "|0|4|8", "12"},
        {"For $i = 2147483645 to 2147483647 step 2", "|2147483645|2147483647", "-2147483647"},
    };
    for (const Case& c : cases) {
        TScriptParser p;
        // The step of -1 comes from the quoted text in $m, because a bare -1 after "step" would be
        // split into two tokens.
        EXPECT_EQ(RunText(p, "Dim $i\nDim $m = \"-1\"\nDim $log\n" + c.Loop + "\n$log = $log ++ \"|\"\n$log = $log ++ $i\nNext $i\n"),
                  "Succeeded")
            << c.Loop;
        EXPECT_EQ(Value(p, "$log"), c.Values) << c.Loop;
        EXPECT_EQ(Value(p, "$i"), c.After) << c.Loop;
    }
}

TEST(ScriptLanguage, NestedLoopsAndALoopWithoutNext)
{
    TScriptParser p;
    // The inner limit is read afresh on each pass of the outer loop, so the body runs 1 + 2 + 3 =
    // 6 times.
    EXPECT_EQ(RunText(p, "Dim $i\nDim $j\nDim $n = 0\n"
                         "For $i = 1 to 3\nFor $j = 1 to $i\n$n = $n + \"1\"\nNext $j\nNext $i\n"),
              "Succeeded");
    EXPECT_EQ(Value(p, "$n"), "6");
    // A loop whose Next is missing runs its body once and then ends the script.
    TScriptParser q;
    EXPECT_EQ(RunText(q, "Dim $i\nDim $n = 0\nFor $i = 5 to 5\n$n = $n + \"1\"\n"), "Succeeded");
    EXPECT_EQ(Value(q, "$n"), "1");
}

// Thousands of loops nested in each other, their variables named in other letter cases.
TEST(ScriptLanguage, DeeplyNestedLoops)
{
    const int depth = 3000;
    std::string script = "Dim $n = 0\n";
    for (int i = 0; i < depth; ++i)
        script += "Dim $v" + std::to_string(i) + "\n";
    // The innermost loop alone runs three times, 0 to 2, and the others once, so $n ends at 3.
    // After their loops $v0 holds 1 and $v2999 holds 3. For writes $V and Next writes $v, so
    // pairing them must ignore letter case.
    for (int i = 0; i < depth; ++i)
        script += "For $V" + std::to_string(i) + " = 0 to " + (i == depth - 1 ? "2" : "0") + "\n";
    script += "$n = $n + \"1\"\n";
    // Next lines go from the innermost loop outwards, the reverse of the For lines.
    for (int i = depth - 1; i >= 0; --i)
        script += "Next $v" + std::to_string(i) + "\n";
    TScriptParser p;
    EXPECT_EQ(RunText(p, script), "Succeeded");
    EXPECT_EQ(Value(p, "$n"), "3");
    EXPECT_EQ(Value(p, "$v0"), "1");
    EXPECT_EQ(Value(p, "$V2999"), "3");
    // Finished loops must leave the parser's list, or it would still hold entries here.
    EXPECT_EQ(p.Loops.Count(), 0);
}

TEST(ScriptLanguage, LogsTheLineOfTheFailure)
{
    struct Case {
        std::string Script;
        std::string Last;
    };
    const Case cases[] = {
        {"Dim $a\n$a=5", "Invalid command at line 2"},
        {"Bogus 1, 2", "Invalid command at line 1"},
        {"Dim $a\nDim $a", "Command Error at line 2"},
        {"Dim a", "Command Error at line 1"},
        {"Dim $a[0]", "Command Error at line 1"},
        {"Dim $a[]", "Command Error at line 1"},
        {"Dim $a[1048577]", "Command Error at line 1"},
        {"Dim $a[1048576]", "Succeeded"},
        {"Dim $a, 5", "Command Error at line 1"},
        {"Dim $i\nFor $i = 5 to 0", "Command Error at line 2"},
        {"Dim $i\nFor $i = 0 to 5 step 0", "Command Error at line 2"},
        {"Dim $i\nFor $i = 3 to 3 step 0", "Command Error at line 2"},
        {"Dim $i\nFor $i = 0 to 5, by, 1", "Command Error at line 2"},
        {"Dim $i\nFor $i = 0 to 5 step", "Command Error at line 2"},
        {"For $j = 0 to 5", "Command Error at line 1"},
        {"Dim $i\nFor $i = 0 to 1\nFor $i = 0 to 1", "Command Error at line 4"},
        {"Dim $i\nNext $i", "Command Error at line 2"},
        {"Dim $i\nDim $x\n$x = \"-2147483648\" / \"-1\"", "Command Error at line 3"},
        {"Dim $x\n$x = \"a\" + \"1\"", "Command Error at line 2"},
        {"x = 1", "Command Error at line 1"},
        {"Dim $i\nFor $i = 0 to 1\nDim $j\nDim $j", "Command Error at line 5"},
        {"; only a comment\n\n   \nDim $ok", "Succeeded"},
    };
    for (const Case& c : cases) {
        // A new parser for each case keeps the variables of one script from clashing with the next
        // one's Dim.
        TScriptParser p;
        EXPECT_EQ(RunText(p, c.Script), c.Last) << c.Script;
    }
}

TEST(ScriptLanguage, ErrorsOfValuesEndTheRunWithoutALogLine)
{
    // The bare -1 after "step" arrives as a minus and a 1, so the minus alone is read as the step
    // and appears in the message. Division by zero raises, whereas the smallest integer divided by
    // -1 logs a Command Error instead.
    const std::pair<std::string, std::string> cases[] = {
        {"Dim $x\n$x = $y", "Not found a variable"},
        {"Dim $x\n$x = $x[3]", "Invalid index"},
        {"Dim $i\nFor $i = 2 to 0 step -1", "'-' is not a valid integer value"},
        {"Dim $i\nFor $i = 0 to 0\nNext $i\nDim $e\nNew img, $e, 1, 8", "'' is not a valid integer value"},
        {"Dim $x\n$x = \"1\" / \"0\"", "Division by zero"},
        {"Dim $x = 5\n$x = $x % \"0\"", "Division by zero"},
    };
    for (const auto& [script, message] : cases) {
        TScriptParser p;
        std::string last = "<none>";
        try {
            p.RunLines(TScriptParser::PrepareLines(SplitLines(script)), [&](const std::string& L) { last = L; });
            ADD_FAILURE() << script << " did not raise";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message) << script;
        }
        EXPECT_EQ(last, "<none>") << script;
    }
}

TEST(ScriptLanguage, PrePassInsertsALoopLineAfterEachFor)
{
    const std::vector<std::string> lines =
        TScriptParser::PrepareLines({"Dim $i", "for $i = 0 to 2", "Next $i", "For"});
    // The original For line stays, and the added line repeats its operands joined by tabs. The
    // keyword is matched in any letter case, and a For without operands still gets a bare ForLoop.
    EXPECT_EQ(lines, (std::vector<std::string>{"Dim $i", "for $i = 0 to 2", "ForLoop\t$i\t=\t0\tto\t2", "Next $i",
                                               "For", "ForLoop"}));
}
