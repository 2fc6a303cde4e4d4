// The Help menu's commands, the update check's exchange and the about box.
#include "shell/qt/helpcmds.h"

#include <arpa/inet.h>

#include <cstring>
#include <ctime>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibrary>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/msgbox.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "services/mvsysutils.h"
#include "shell/qt/formmain.h"
#include "shell/qt/network/httpget.h"
#include "shell/updatecheck.h"
#include "uibase/desktop.h"
#include "uibase/qtvalues.h"

namespace kv {

// Attaches the Help menu's commands to the main window and runs the update check. CheckForUpdate
// decides whether a check may start. TUpdateCheck then asks the network module for the reply, has
// DecideUpdate judge it and tells the user. The pointer running marks the check in progress, so a
// second request joins it instead of starting another. An automatic check speaks up only when
// there is a version to offer, while a manual one reports each outcome. Both the check and the
// about box take the server from ServerAddress, so an address refused there is neither asked nor
// shown.
std::string NetworkModuleFile;

namespace {

constexpr const char* BoxCaption = "Korvelle";

// A host name or address of this machine: "localhost", 127.0.0.0/8, ::1 or ::ffff:127.x.x.x.
bool IsLoopbackHost(const QString& Host)
{
    if (Host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    const std::string host = Host.toStdString();
    in_addr v4 {};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    // Text that is no numeric address counts as another machine; names are not looked up.
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1)
        return false;
    static const uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(v6.s6_addr, loopback, 16) == 0 ||
           (std::memcmp(v6.s6_addr, mapped, 12) == 0 && v6.s6_addr[12] == 127);
}

// The server's address when it may be asked: https anywhere, plain http only on this machine.
QUrl ServerAddress()
{
    // Strict parsing rejects a malformed address instead of repairing it. One carrying a user name
    // or password is refused too. Callers recognise a refusal by the empty QUrl.
    const QUrl url(Q(UpdateServer), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == "https")
        return url;
    if (scheme == "http" && IsLoopbackHost(url.host()))
        return url;
    return {};
}

// The network module's entry, loaded on the first check and kept; null when it cannot be.
TStartHttpGet NetworkModule()
{
    static QLibrary* module = nullptr;
    static TStartHttpGet start = nullptr;
    // The test is on the library object, not on the entry, so a failed load is not tried again and
    // later calls return null. For the same reason a change to NetworkModuleFile after the first
    // check has no effect.
    if (!module) {
        module = new QLibrary(Q(NetworkModuleFile.empty() ? AppFolder() + NetworkModuleName : NetworkModuleFile));
        if (module->load())
            start = reinterpret_cast<TStartHttpGet>(module->resolve(StartHttpGetSymbol));
    }
    return start;
}

std::string LocalBrowserVersion()
{
    try {
        return GetFileVersionText(AppFolder() + "VaskBrowse.exe");
    } catch (const Exception&) {
        // A version that cannot be read goes to DecideUpdate as empty text, so the check still
        // gets its answer.
        return {};
    }
}

class TUpdateCheck;
TUpdateCheck* running = nullptr;

// One exchange with the server; deletes itself when it has told its result.
class TUpdateCheck : public QObject {
public:
    TUpdateCheck(bool Automatic, const QUrl& Server, int TimeoutMs) : automatic_(Automatic), server_(Server)
    {
        running = this;
        // Override cursors stack, so each one set needs exactly one restore. Finished restores
        // when automatic_ is false, which is why the cursor and that flag must change together.
        if (!automatic_)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        const std::string stamp = FormatCheckTime(std::time(nullptr));
        const QUrl address(Q(UpdateRequestAddress(server_.toString().toStdString(), stamp)));
        const TStartHttpGet start = NetworkModule();
        // OnDone is attached after start has returned, so the result has to arrive later, from the
        // event loop. The failure without a module is queued for a similar reason: Finished may
        // open a message box, which must not happen inside the constructor.
        if (THttpGet* get = start ? start(address, TimeoutMs, MaxUpdateReplyBytes, this) : nullptr)
            get->OnDone = [this](bool Ok, const QByteArray& Body) { Finished(Ok, Body); };
        else  // without the network module the check fails as an unreachable server does
            QMetaObject::invokeMethod(this, [this] { Finished(false, {}); }, Qt::QueuedConnection);
    }
    ~TUpdateCheck() override
    {
        // Finished has already cleared the pointer, and a newer check may have taken it before
        // this object is deleted; the comparison keeps that one registered.
        if (running == this)
            running = nullptr;
    }
    void MakeManual()
    {
        // A repeated manual request changes nothing, so the busy cursor is not stacked twice.
        if (automatic_) {
            automatic_ = false;
            QApplication::setOverrideCursor(Qt::BusyCursor);
        }
    }

private:
    void Finished(bool Ok, const QByteArray& Body)
    {
        if (!automatic_)
            QApplication::restoreOverrideCursor();
        // Cleared before Tell, because a message box runs its own event loop; a check asked for
        // meanwhile would otherwise join one that has already ended.
        running = nullptr;
        TUpdateOutcome outcome = TUpdateOutcome::Failed;
        if (Ok)
            outcome = DecideUpdate(ParseUpdateReply(std::string_view(Body.constData(), size_t(Body.size()))),
                                   GetAppVersionText(), LocalBrowserVersion());
        Tell(outcome);
        // Deferred because this runs inside the OnDone callback, whose caller is still on the
        // stack.
        deleteLater();
    }
    void Tell(TUpdateOutcome Outcome)
    {
        // A failure leaves the stored date as it was, so it does not put off the next automatic
        // check.
        if (Outcome != TUpdateOutcome::Failed) {
            try {
                WriteSettingString("Common", "LastCheckUpdate", FormatCheckTime(std::time(nullptr)));
            } catch (const Exception&) {
                // The date is only a hint for the next start; the answer still counts.
            }
        }
        switch (Outcome) {
        case TUpdateOutcome::Offer:
            // No is the default button. Yes opens the configured server address, not one taken
            // from the reply.
            if (ShowMessageBox(MessageText("NewVersionIsAvailable"), BoxCaption, TMsgDlgType::Information, mbYesNo,
                               mrNo) == mrYes)
                Desktop().OpenUrl(server_);
            break;
        case TUpdateOutcome::UpToDate:
            if (!automatic_)
                ShowInformation(MessageText("YourVersionIsUpToDate"), BoxCaption);
            break;
        case TUpdateOutcome::Failed:
            if (!automatic_)
                ShowWarning(MessageText("DownloadFailed"), BoxCaption);
            break;
        }
    }

    // May turn from true to false while the exchange runs, but never back.
    bool automatic_;
    QUrl server_;
};

// Runs the automatic check once, when the main window is first shown.
class TFirstShowCheck : public QObject {
public:
    explicit TFirstShowCheck(QObject* Parent) : QObject(Parent) {}

protected:
    // Removes itself before starting the check, so later shows of the window do not start another.
    // Returning false lets the window handle its own show event.
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Show && Watched == parent()) {
            Watched->removeEventFilter(this);
            deleteLater();
            if (CheckUpdate)
                CheckForUpdate(true);
        }
        return false;
    }
};

}  // namespace

bool UpdateCheckRunning() { return running != nullptr; }

// True only when a new check was started; joining a running one returns false.
bool CheckForUpdate(bool Automatic, int TimeoutMs)
{
    if (UpdateServer.empty())
        return false;
    if (running) {
        // The user now waits for an answer, so the running automatic check will report its result,
        // even a failure.
        if (!Automatic)
            running->MakeManual();
        return false;
    }
    if (Automatic) {
        std::string last;
        try {
            last = ReadSettingString("Common", "LastCheckUpdate", "");
        } catch (const Exception&) {
            // An unreadable date lets the check run.
        }
        if (!AutomaticCheckDue(last, std::time(nullptr)))
            return false;
    }
    const QUrl server = ServerAddress();
    // A refused address looks to the user like a failed download, and an automatic check stays
    // silent about it.
    if (server.isEmpty()) {
        if (!Automatic)
            ShowWarning(MessageText("DownloadFailed"), BoxCaption);
        return false;
    }
    // Not kept here: the object registers itself in running and deletes itself after telling its
    // result.
    new TUpdateCheck(Automatic, server, TimeoutMs);
    return true;
}

// ---- Help ----

std::string HelpFolder() { return AppFolder() + "help"; }

bool OpenHelpContents()
{
    // The language supplies its own help entry, empty when it has none. False means no help file
    // was found or it could not be opened.
    const std::string path = HelpFilePath(LangText("Lang", "Help", ""), HelpFolder());
    if (path.empty())
        return false;
    return Desktop().OpenUrl(QUrl::fromLocalFile(Q(path)));
}

// ---- About ----

TFormAbout::TFormAbout(QWidget* Parent) : TFormLang(Parent)
{
    setWindowTitle(Q(LangStripped("About", "Caption", "About")));
    LabelTitle = new QLabel("Korvelle Portable", this);
    LabelTitle->setObjectName("LabelTitle");
    QFont title = LabelTitle->font();
    title.setBold(true);
    // A font sized in points reports a pixel size of -1, hence the fallback of 18 scaled by DPI.
    // Otherwise the title is half as large again: 16 becomes 24, and 15 becomes 22 by integer
    // division.
    title.setPixelSize(title.pixelSize() > 0 ? title.pixelSize() * 3 / 2 : ScaleByDpi(18));
    LabelTitle->setFont(title);
    Image = new QLabel(this);
    Image->setObjectName("Image");
    const QPixmap picture(":/images/PEN.png");
    if (!picture.isNull())
        Image->setPixmap(picture.scaled(ScaleByDpi(picture.width()), ScaleByDpi(picture.height())));
    LabelVer = new QLabel(Q("version " + GetAppVersionText()), this);
    LabelVer->setObjectName("LabelVer");
    LabelCopy = new QLabel("A raster image editor for pixel art, icons, cursors and animations.", this);
    LabelCopy->setObjectName("LabelCopy");
    LabelUrl = new QLabel(this);
    LabelUrl->setObjectName("LabelUrl");
    const QUrl server = ServerAddress();
    LabelUrl->setText(server.toString());
    // With no usable server the label is hidden, so there is no empty link to click.
    LabelUrl->setVisible(!server.isEmpty());
    LabelUrl->setCursor(Qt::PointingHandCursor);
    QFont link = LabelUrl->font();
    link.setUnderline(true);
    LabelUrl->setFont(link);
    // A plain QLabel has no clicked signal, so eventFilter watches for the mouse release.
    LabelUrl->installEventFilter(this);
    btnOk = new QPushButton(Q(LangText("Common", "Ok", "OK")), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, [this] { done(1); });

    auto* head = new QHBoxLayout;
    head->addWidget(Image);
    auto* texts = new QVBoxLayout;
    texts->addWidget(LabelTitle);
    texts->addWidget(LabelVer);
    head->addLayout(texts, 1);
    auto* main = new QVBoxLayout(this);
    main->addLayout(head);
    main->addWidget(LabelCopy, 0, Qt::AlignHCenter);
    main->addWidget(LabelUrl, 0, Qt::AlignHCenter);
    main->addWidget(btnOk, 0, Qt::AlignHCenter);
    // Must follow the layout's filling, since the hint is computed from the widgets in it.
    setFixedSize(sizeHint());
}

bool TFormAbout::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == LabelUrl && Event->type() == QEvent::MouseButtonRelease) {
        // The label's text is the address itself, so changing what it shows would change what
        // opens.
        Desktop().OpenUrl(QUrl(LabelUrl->text()));
        return true;
    }
    return TFormLang::eventFilter(Watched, Event);
}

// ---- Installation ----

void InstallHelpCommands(TFormMain& Form)
{
    TFormMain* form = &Form;
    Form.SetActionHandler("actHelpCont", [](QAction&) { OpenHelpContents(); });
    // The action is disabled under the same condition that makes CheckForUpdate return at once.
    Form.SetActionHandler("actHelpCheckUpdate", [](QAction&) { CheckForUpdate(false); },
                          [](QAction& A) { A.setEnabled(!UpdateServer.empty()); });
    Form.SetActionHandler("actHelpAbout", [form](QAction&) {
        TFormAbout about(form);
        // In a non-interactive run the box is built but not shown, so nothing waits for a click.
        if (!IsNonInteractive())
            Desktop().ExecDialog(about);
    });
    // Once the window has been shown, its first show event is past and a filter would miss it, so
    // the automatic check starts here. Otherwise the filter waits for that event.
    if (Form.FirstShowDone) {
        if (CheckUpdate)
            CheckForUpdate(true);
    } else {
        Form.installEventFilter(new TFirstShowCheck(&Form));
    }
}

}  // namespace kv
