// The Help menu against a local HTTP server: the update check's answers, failures and time
// limit, the once-a-day gate, the help file and the about box.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QElapsedTimer>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "services/mvsysutils.h"
#include "shell/qt/formmain.h"
#include "shell/programfiles.h"
#include "shell/qt/helpcmds.h"
#include "shell/updatecheck.h"
#include "tests/msgbox_recorder.h"
#include "tests/process_maps.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/uibase/desktop_standin.h"

using namespace kv;
using kvtest::TRecordingBoxes;

namespace {

// Answers every request with Status and Body, or, when Silent, never answers.
class TVersionServer : public QObject {
public:
    TVersionServer()
    {
        // Port 0 lets the system choose a free port, which Address() reads back, so no fixed port
        // has to be free on the machine.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request may arrive in pieces, so the bytes are gathered until the blank
                    // line that ends the headers. The buffer is shared by all connections, so
                    // requests must come one after another.
                    request_ += s->readAll();
                    if (Silent || !request_.contains("\r\n\r\n"))
                        return;
                    // Only the request line is kept, without its headers. A silent server returns
                    // before this, so it records nothing.
                    Requests.push_back(request_.left(request_.indexOf("\r\n")).toStdString());
                    request_.clear();
                    s->write("HTTP/1.1 " + Status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                             QByteArray::number(Body.size()) + "\r\nConnection: close\r\n\r\n" + Body);
                    // Qt still sends the bytes waiting to be written before it closes the
                    // connection, so the reply is not cut short.
                    s->disconnectFromHost();
                });
            }
        });
    }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/"; }
    QByteArray Status = "200 OK";
    QByteArray Body;
    bool Silent = false;
    std::vector<std::string> Requests;

private:
    QTcpServer server_;
    QByteArray request_;
};

class HelpCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::StartProgramFolders(tmp);
        NetworkModuleFile = KORVELLE_NETWORK_MODULE;
    }
    void TearDown() override
    {
        // A check still running would end by reading message texts and writing settings, so it has
        // to finish before either is taken down.
        WaitForCheck();
        LangManager.reset();
        ResetSettings();
        CleanupWorkFolders();
    }
    // The server lives in this same thread, so the wait must keep the event loop turning; a plain
    // sleep would stop it from answering. When Ms runs out the function just returns, and the
    // caller's own expectations have to notice.
    static void WaitForCheck(int Ms = 8000)
    {
        QElapsedTimer t;
        t.start();
        while (UpdateCheckRunning() && t.elapsed() < Ms)
            QTest::qWait(10);
        QApplication::processEvents();
    }
    kvtest::TTempFolder tmp;
    kvtest::TStandInDesktop desktop;
    TVersionServer server;
};

// The tests count 0.1.1 as newer than the running program and 0.01.00 as equal to it, so both
// replies must change along with the program's version.
const std::string NewerReply = "[Portable]\nKorvelle=0.1.1\nVaskBrowser=0\n";
const std::string SameReply = "[Portable]\nKorvelle=0.01.00\nVaskBrowser=0\n";

}  // namespace

TEST_F(HelpCommands, NewerVersionAsksAndOpensTheServersPage)
{
    server.Body = QByteArray::fromStdString(NewerReply);
    UpdateServer = server.Address();
    for (bool automatic : {false, true}) {
        // The manual pass stores the time of its check, and without clearing it the automatic pass
        // would be refused as being less than a day later.
        WriteSettingString("Common", "LastCheckUpdate", "");
        TRecordingBoxes boxes;
        boxes.Answer = mrYes;
        ASSERT_TRUE(CheckForUpdate(automatic));
        WaitForCheck();
        ASSERT_EQ(boxes.Texts, std::vector<std::string>{MessageText("NewVersionIsAvailable")}) << automatic;
        EXPECT_EQ(boxes.Shown[0].Buttons, unsigned(mbYesNo));
        ASSERT_FALSE(desktop.Opened.empty());
        // The page opened is the server address itself, not something taken from the reply.
        EXPECT_EQ(desktop.Opened.back().toString().toStdString(), UpdateServer);
        EXPECT_TRUE(ParseCheckTime(ReadSettingString("Common", "LastCheckUpdate", "")).has_value());
    }
    ASSERT_FALSE(server.Requests.empty());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves open what follows the question mark.
    EXPECT_EQ(server.Requests[0].rfind("GET /files/version.txt?", 0), 0u) << server.Requests[0];
}

TEST_F(HelpCommands, EqualVersionIsUpToDateOnlyForTheManualCheck)
{
    server.Body = QByteArray::fromStdString(SameReply);
    UpdateServer = server.Address();
    TRecordingBoxes boxes;
    ASSERT_TRUE(CheckForUpdate(false));
    WaitForCheck();
    EXPECT_EQ(boxes.Texts, std::vector<std::string>{MessageText("YourVersionIsUpToDate")});
    boxes.Clear();
    // The manual check above has just stored its time, which would hold back the automatic one.
    WriteSettingString("Common", "LastCheckUpdate", "");
    ASSERT_TRUE(CheckForUpdate(true));
    WaitForCheck();
    EXPECT_TRUE(boxes.Texts.empty());
    EXPECT_TRUE(desktop.Opened.empty());
}

TEST_F(HelpCommands, FailuresAreSilentAutomaticallyAndToldManually)
{
    // A closed port.
    auto closed = std::make_unique<QTcpServer>();
    closed->listen(QHostAddress::LocalHost, 0);
    const std::string closedAddress = "http://127.0.0.1:" + std::to_string(closed->serverPort()) + "/";
    // Listening and then closing yields a port number that was free a moment ago, so a connection
    // to it is refused.
    closed.reset();
    // Apart from the error page, each case carries a body that would be accepted on its own, so
    // the refusal must come from the status, the size or the connection. The long body is a valid
    // reply followed by MaxUpdateReplyBytes semicolons, which puts it over the limit by the length
    // of that reply.
    struct Case {
        const char* Name;
        QByteArray Status;
        std::string Body;
        bool ClosedPort;
    } cases[] = {
        {"404", "404 Not Found", SameReply, false},
        {"error page", "200 OK", "<html>oops</html>", false},
        {"too long", "200 OK", SameReply + std::string(MaxUpdateReplyBytes, ';'), false},
        {"redirect", "302 Found", SameReply, false},
        {"closed port", "200 OK", SameReply, true},
    };
    for (const Case& c : cases) {
        server.Status = c.Status;
        server.Body = QByteArray::fromStdString(c.Body);
        UpdateServer = c.ClosedPort ? closedAddress : server.Address();
        for (bool automatic : {true, false}) {
            // A date long past lets the automatic check through, and finding it unchanged
            // afterwards shows that a failed check does not use up the day.
            const std::string before = "2000-01-01T00:00:00Z";
            WriteSettingString("Common", "LastCheckUpdate", before);
            TRecordingBoxes boxes;
            // The result says that a check was started, not how it ended, so it is true even for
            // the closed port.
            ASSERT_TRUE(CheckForUpdate(automatic)) << c.Name;
            WaitForCheck();
            EXPECT_EQ(boxes.Texts, automatic ? std::vector<std::string>{}
                                             : std::vector<std::string>{MessageText("DownloadFailed")})
                << c.Name << " automatic " << automatic;
            EXPECT_EQ(ReadSettingString("Common", "LastCheckUpdate", ""), before) << c.Name;
        }
    }
}

TEST_F(HelpCommands, SilentServerLeavesTheProgramResponsive)
{
    server.Silent = true;
    UpdateServer = server.Address();
    TRecordingBoxes boxes;
    // The limit is 1500 ms: the check must still be running after the 500 ms wait below and must
    // have failed by itself before WaitForCheck gives up at 8000 ms.
    ASSERT_TRUE(CheckForUpdate(false, 1500));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    QTest::qWait(500);
    EXPECT_TRUE(UpdateCheckRunning());
    // A 20 ms timer could fire about 25 times in 500 ms; asking for 5 leaves room for a slow
    // machine and still proves that events are handled.
    EXPECT_GE(ticks, 5);
    EXPECT_TRUE(boxes.Texts.empty());
    WaitForCheck();
    EXPECT_FALSE(UpdateCheckRunning());
    EXPECT_EQ(boxes.Texts, std::vector<std::string>{MessageText("DownloadFailed")});
}

TEST_F(HelpCommands, AutomaticCheckWaitsADayAndNeedsAServer)
{
    server.Body = QByteArray::fromStdString(SameReply);
    TRecordingBoxes boxes;
    UpdateServer.clear();
    // With no server set even the manual check is refused without a message, as the empty box list
    // at the end confirms.
    EXPECT_FALSE(CheckForUpdate(false));
    EXPECT_FALSE(CheckForUpdate(true));
    UpdateServer = server.Address();
    const std::time_t now = std::time(nullptr);
    // The times lie an hour to either side of the one-day limit, so the seconds the test takes
    // cannot tip the result.
    WriteSettingString("Common", "LastCheckUpdate", FormatCheckTime(now - 23 * 3600));
    EXPECT_FALSE(CheckForUpdate(true));
    WriteSettingString("Common", "LastCheckUpdate", FormatCheckTime(now - 25 * 3600));
    EXPECT_TRUE(CheckForUpdate(true));
    WaitForCheck();
    // A stored time that cannot be read does not block the check. Together with the 25-hour case
    // this makes the two requests counted below.
    WriteSettingString("Common", "LastCheckUpdate", "not a date");
    EXPECT_TRUE(CheckForUpdate(true));
    WaitForCheck();
    EXPECT_TRUE(boxes.Texts.empty());
    EXPECT_EQ(server.Requests.size(), 2u);
}

TEST_F(HelpCommands, OnlyHttpsOrThisMachine)
{
    TRecordingBoxes boxes;
    // These are refused before any check starts, hence the false result, yet unlike an empty
    // address they are reported to a manual caller. The last one names this machine and is refused
    // for its user name and password.
    for (const char* address : {"http://example.org/", "ftp://127.0.0.1/", "file:///etc/", "127.0.0.1",
                                "http://user:pw@127.0.0.1/"}) {
        UpdateServer = address;
        boxes.Clear();
        EXPECT_FALSE(CheckForUpdate(true)) << address;
        EXPECT_TRUE(boxes.Texts.empty()) << address;
        EXPECT_FALSE(CheckForUpdate(false)) << address;
        EXPECT_EQ(boxes.Texts, std::vector<std::string>{MessageText("DownloadFailed")}) << address;
    }
}

TEST_F(HelpCommands, HelpOpensOnlyTheFolderFile)
{
    // Only the file name of the language text is used; a folder in it is dropped and the file is
    // looked for in HelpFolder().
    const std::string name = std::filesystem::path(LangText("Lang", "Help", "")).filename().string();
    ASSERT_FALSE(name.empty());
    EXPECT_FALSE(OpenHelpContents());
    std::filesystem::create_directories(HelpFolder());
    std::ofstream(HelpFolder() + "/" + name) << "<html></html>";
    EXPECT_TRUE(OpenHelpContents());
    // One entry in all also shows that the call made before the file existed opened nothing.
    ASSERT_EQ(desktop.Opened.size(), 1u);
    EXPECT_EQ(desktop.Opened[0].toLocalFile().toStdString(), HelpFolder() + "/" + name);
}

TEST_F(HelpCommands, AboutShowsTheVersion)
{
    UpdateServer.clear();
    TFormAbout about;
    EXPECT_EQ(about.LabelTitle->text().toStdString(), "Korvelle Portable");
    EXPECT_EQ(about.LabelVer->text().toStdString(), "version " + GetAppVersionText());
    // The dialog is never shown, so isVisible() would be false for every label; isHidden() tells
    // whether this one was hidden on purpose.
    EXPECT_TRUE(about.LabelUrl->isHidden());
    UpdateServer = "https://example.org/";
    // The address is read when the dialog is built, so a changed server needs a new dialog.
    TFormAbout linked;
    EXPECT_FALSE(linked.LabelUrl->isHidden());
    EXPECT_EQ(linked.LabelUrl->text().toStdString(), "https://example.org/");
}

TEST_F(HelpCommands, PlainHttpOnlyToAnAddressOfThisMachine)
{
    // The About box shows the server exactly when the check may ask it.
    struct Case {
        const char* Address;
        bool Asked;
    };
    const Case cases[] = {
        {"http://localhost:8080/", true},      {"http://LocalHost/", true},        {"http://127.0.0.1/", true},
        {"http://127.200.3.4:81/", true},      {"http://[::1]/", true},            {"http://[::ffff:127.0.0.9]/", true},
        {"http://128.0.0.1/", false},          {"http://10.0.0.1/", false},        {"http://[::2]/", false},
        {"http://[::ffff:10.0.0.1]/", false},  {"http://localhost.example/", false}, {"http://127.0.0.1.example/", false},
        {"https://10.0.0.1/", true},
    };
    for (const Case& c : cases) {
        UpdateServer = c.Address;
        TFormAbout about;
        EXPECT_EQ(!about.LabelUrl->isHidden(), c.Asked) << c.Address;
    }
}

TEST_F(HelpCommands, TheFirstCheckLoadsTheNetworkModule)
{
    server.Body = QByteArray::fromStdString(SameReply);
    UpdateServer = server.Address();
    // This holds only if nothing run earlier in the same process has left the module loaded.
    EXPECT_FALSE(kvtest::MappedHere(NetworkModuleName));
    TRecordingBoxes boxes;
    ASSERT_TRUE(CheckForUpdate(false));
    // The module is already mapped when CheckForUpdate returns, before any answer has arrived.
    EXPECT_TRUE(kvtest::MappedHere(NetworkModuleName));
    WaitForCheck();
    EXPECT_EQ(boxes.Texts, std::vector<std::string>{MessageText("YourVersionIsUpToDate")});
}

TEST_F(HelpCommands, FirstShowingChecksWhenAsked)
{
    server.Body = QByteArray::fromStdString(SameReply);
    UpdateServer = server.Address();
    TRecordingBoxes boxes;
    for (bool asked : {false, true}) {
        CheckUpdate = asked;
        WriteSettingString("Common", "LastCheckUpdate", "");
        TFormMain form;
        InstallHelpCommands(form);
        // Installing the commands starts nothing; the check begins with the first showing of the
        // window, and only if CheckUpdate is on.
        EXPECT_FALSE(UpdateCheckRunning());
        form.show();
        QApplication::processEvents();
        EXPECT_EQ(UpdateCheckRunning(), asked);
        WaitForCheck();
        form.StartupDone = false;
    }
    // Of the two windows only the second asked the server. No box appears for the equal version,
    // so the check at startup is the automatic kind.
    EXPECT_EQ(server.Requests.size(), 1u);
    EXPECT_TRUE(boxes.Texts.empty());
}
