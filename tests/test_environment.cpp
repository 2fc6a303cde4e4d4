// Linked into every test program. A test program runs without a display and without a user,
// whether ctest starts it or a developer does: Qt draws offscreen and message boxes take their
// defaults. A value already set in the environment wins.
#include <cstdlib>

namespace {
struct TTestEnvironment {
    TTestEnvironment()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("KORVELLE_NONINTERACTIVE", "1", 0);
    }
} TestEnvironment;
}
