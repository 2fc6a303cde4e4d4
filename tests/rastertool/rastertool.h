// The test-only image tool. Each group of subcommands lives in its own file and
// registers itself; every subcommand takes its operands first and files last.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rastertool {

using Args = std::vector<std::string>;
// Returns the exit code; throws to report a failure (printed to stderr, exit 1).
using Command = std::function<int(const Args& args)>;

struct Registrar {
    Registrar(const char* name, const char* usage, Command cmd);
};

// A decimal operand within +-1e9; anything else throws EInvalidArgument "not a number: S".
int ParseDecimal(const std::string& S);
// The parts of a comma-separated operand, empty ones included ("a,,b" is three).
std::vector<std::string> SplitCommas(const std::string& Text);

}  // namespace rastertool
