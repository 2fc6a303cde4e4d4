// One QApplication for a test program, made before the first test and freed after the last,
// before the program's static objects go: Qt's font and device objects must not outlive it,
// nor be freed after the libraries they use have shut down.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>

namespace kvtest {

class TQtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// Registers the environment once per program (include from one test file).
inline const ::testing::Environment* const QtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtApplicationEnvironment);

}  // namespace kvtest
