// The built program, started as a user starts it (offscreen): a second start hands its files
// over and ends, several instances when allowed, a running instance that does not answer, a
// lock that cannot be taken, the action dump, and what the folders hold after the end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include "platform/inifiles.h"
#include "shell/startup.h"
#include "tests/temp_folder.h"

using namespace kv;
using kvtest::ReadFile;
using kvtest::TTempFolder;
using kvtest::WriteFile;
namespace fs = std::filesystem;

namespace {

const std::string LangDir = std::string(KORVELLE_TEST_DATA) + "/../../resources/lang";

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program and its language files in a folder of their own: its config and work
        // folders and its instance name belong to this test alone.
        kvtest::PlaceProgram(KORVELLE_PROGRAM, app.Path());
        fs::create_directories(app.Path() + "lang");
        for (const auto& e : fs::directory_iterator(LangDir))
            fs::copy_file(e.path(), app.Path() + "lang/" + e.path().filename().string());
        run = app.Path() + "run";
        mkdir(run.c_str(), 0700);
        fs::create_directories(app.Path() + "config");
        WriteFile(app.Path() + "pics/a.png", "a");
        WriteFile(app.Path() + "pics/b.png", "b");
    }
    void TearDown() override
    {
        for (QProcess* p : started)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        qDeleteAll(started);
    }
    QProcess* Start(const QStringList& Args, const QString& Dump = {})
    {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KORVELLE_NONINTERACTIVE", "1");
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(run));
        if (!Dump.isEmpty())
            env.insert("KORVELLE_DUMP_ACTIONS", Dump);
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(QString::fromStdString(app.Path() + "pics"));
        p->start(QString::fromStdString(app.Path() + "korvelle"), Args);
        EXPECT_TRUE(p->waitForStarted(10000));
        started.push_back(p);
        return p;
    }
    std::string InstanceBase() const { return run + "/" + InstanceName(app.Path()); }
    // Waits until the first instance listens (or the file exists).
    static bool WaitFor(const std::string& File, int Ms = 30000)
    {
        for (int i = 0; i < Ms / 50; ++i) {
            if (fs::exists(File))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    static int Quit(QProcess* P)
    {
        kill(pid_t(P->processId()), SIGTERM);
        EXPECT_TRUE(P->waitForFinished(30000));
        return P->exitCode();
    }
    std::string Setting() const { return app.Path() + "config/setting.ini"; }
    bool WorkFoldersLeft() const
    {
        for (const auto& e : fs::directory_iterator(app.Path()))
            if (e.path().filename().string().rfind("work_", 0) == 0)
                return true;
        return false;
    }

    TTempFolder app;
    std::string run;
    std::vector<QProcess*> started;
};

}  // namespace

TEST_F(ProgramTest, SecondStartHandsItsFilesOverAndEnds)
{
    WriteFile(Setting(), "[Common]\r\nAllowMultiInst=0\r\n\r\n");
    QProcess* first = Start({});
    ASSERT_TRUE(WaitFor(InstanceBase() + ".sock"));
    // No files: nothing to hand over, the second start just ends.
    QProcess* empty = Start({});
    ASSERT_TRUE(empty->waitForFinished(30000));
    EXPECT_EQ(empty->exitCode(), 0);
    QProcess* second = Start({"a.png", "gone.png", "b.png", "/english"});
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Quit(first), 0);
    // The file that is not there is reported by the running instance.
    const std::string err = first->readAllStandardError().toStdString();
    EXPECT_NE(err.find(app.Path() + "pics/gone.png"), std::string::npos) << err;
    TMemIniFile ini(Setting());
    EXPECT_EQ(ini.ReadString("History", "H1", ""), app.Path() + "pics/b.png");
    EXPECT_EQ(ini.ReadString("History", "H2", ""), app.Path() + "pics/a.png");
    EXPECT_FALSE(ini.ReadBool("Common", "AllowMultiInst", true));  // another's key survives
    EXPECT_TRUE(fs::exists(app.Path() + "config/default.pal"));
    EXPECT_FALSE(WorkFoldersLeft());
    EXPECT_FALSE(fs::exists(InstanceBase() + ".sock"));
}

TEST_F(ProgramTest, SeveralInstancesWhenAllowed)
{
    QProcess* first = Start({});
    ASSERT_TRUE(WaitFor(InstanceBase() + ".sock"));
    QProcess* second = Start({"a.png"});
    EXPECT_FALSE(second->waitForFinished(2500));  // it runs on its own
    EXPECT_EQ(Quit(second), 0);
    EXPECT_EQ(Quit(first), 0);
    EXPECT_FALSE(WorkFoldersLeft());
}

TEST_F(ProgramTest, AStartThatCannotHandItsFilesOverSaysWhichAndEnds)
{
    WriteFile(Setting(), "[Common]\r\nAllowMultiInst=0\r\n\r\n");
    TInstanceLock lock;
    ASSERT_TRUE(lock.Acquire(InstanceBase() + ".lock"));  // held, but nobody listens
    const std::string ready = app.Path() + "actions.txt";
    QProcess* p = Start({"a.png", "b.png"}, QString::fromStdString(ready));
    // No second interactive instance: it ends after the wait, with an error.
    ASSERT_TRUE(p->waitForFinished(30000));
    EXPECT_NE(p->exitCode(), 0);
    EXPECT_FALSE(fs::exists(ready));
    const std::string err = p->readAllStandardError().toStdString();
    EXPECT_NE(err.find("no running instance answered within 2000 ms"), std::string::npos) << err;
    EXPECT_NE(err.find("these files were not handed over:\n  " + app.Path() + "pics/a.png\n  " + app.Path() +
                       "pics/b.png\n"),
              std::string::npos)
        << err;
    // The settings are the first instance's alone.
    TMemIniFile ini(Setting());
    EXPECT_EQ(ini.ReadString("History", "H1", "none"), "none");
}

TEST_F(ProgramTest, ALockThatCannotBeTakenIsExplained)
{
    // A link planted in the lock's place: the start says why, and with files which stayed.
    WriteFile(Setting(), "[Common]\r\nAllowMultiInst=0\r\n\r\n");
    const std::string lockFile = InstanceBase() + ".lock";
    ASSERT_EQ(symlink((app.Path() + "elsewhere").c_str(), lockFile.c_str()), 0);
    for (const QStringList& args : {QStringList{}, QStringList{"a.png"}}) {
        SCOPED_TRACE(args.size());
        QProcess* p = Start(args);
        ASSERT_TRUE(p->waitForFinished(30000));
        EXPECT_NE(p->exitCode(), 0);
        const std::string err = p->readAllStandardError().toStdString();
        EXPECT_NE(err.find("cannot take the instance lock " + lockFile + ": " + std::strerror(ELOOP)),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("not handed over:\n  " + app.Path() + "pics/a.png\n") != std::string::npos,
                  !args.isEmpty())
            << err;
    }
    EXPECT_FALSE(fs::exists(app.Path() + "elsewhere"));
}

TEST_F(ProgramTest, AStartLoadsNeitherTheNetworkNorThePrintLibrary)
{
    // The instance socket is the system's own; the update check's request is the network
    // module's, which the program loads on the first check, and printing goes through the
    // printing module, which it loads on the first print or question about printers.
    QProcess ldd;
    ldd.start("ldd", {QString::fromStdString(app.Path() + WindowProgramName)});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
    EXPECT_TRUE(libraries.contains("libQt6Widgets")) << libraries.toStdString();
    for (const auto& [library, module] : {std::pair{"libQt6Network", NetworkModuleName},
                                          std::pair{"libQt6PrintSupport", PrintModuleName}}) {
        EXPECT_FALSE(libraries.contains(library)) << libraries.toStdString();
        EXPECT_TRUE(fs::exists(app.Path() + module)) << module;
    }
}

TEST_F(ProgramTest, DumpOfTheActions)
{
    const std::string dump = app.Path() + "actions.txt";
    QProcess* p = Start({}, QString::fromStdString(dump));
    ASSERT_TRUE(WaitFor(dump));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Quit(p), 0);
    const std::string text = ReadFile(dump);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 242);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "actFrameNext\t0\tNext Frame\t\t0\n");
    EXPECT_NE(text.find("actFileExit\t77\tExit\t\t1\n"), std::string::npos);
    EXPECT_NE(text.find("actFileOpen\t64\tOpen...\tCtrl+O\t1\n"), std::string::npos);
}
