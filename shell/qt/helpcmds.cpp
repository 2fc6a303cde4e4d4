// The Help menu's commands, the update check's exchange and the about box.
#include "shell/qt/helpcmds.h"

#include <ctime>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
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
#include "shell/updatecheck.h"
#include "uibase/desktop.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

constexpr const char* BoxCaption = "Korvelle";

// The server's address when it may be asked: https anywhere, plain http only on this machine.
QUrl ServerAddress()
{
    const QUrl url(Q(UpdateServer), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == "https")
        return url;
    if (scheme == "http") {
        const QHostAddress host(url.host());
        if (url.host().compare("localhost", Qt::CaseInsensitive) == 0 || (!host.isNull() && host.isLoopback()))
            return url;
    }
    return {};
}

std::string LocalBrowserVersion()
{
    try {
        return GetFileVersionText(AppFolder() + "VaskBrowse.exe");
    } catch (const Exception&) {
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
        if (!automatic_)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        const std::string stamp = FormatCheckTime(std::time(nullptr));
        QNetworkRequest request(QUrl(Q(UpdateRequestAddress(server_.toString().toStdString(), stamp))));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(TimeoutMs);
        reply_ = manager_.get(request);
        connect(reply_, &QNetworkReply::readyRead, this, [this] { Read(); });
        connect(reply_, &QNetworkReply::finished, this, [this] { Finished(); });
    }
    ~TUpdateCheck() override
    {
        if (running == this)
            running = nullptr;
    }
    void MakeManual()
    {
        if (automatic_) {
            automatic_ = false;
            QApplication::setOverrideCursor(Qt::BusyCursor);
        }
    }

private:
    void Read()
    {
        if (tooLong_ || !reply_)
            return;
        body_ += reply_->read(MaxUpdateReplyBytes + 1 - body_.size());
        if (body_.size() > MaxUpdateReplyBytes) {
            tooLong_ = true;
            reply_->abort();
        }
    }
    void Finished()
    {
        Read();
        const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool ok = reply_->error() == QNetworkReply::NoError && status == 200 && !tooLong_;
        reply_->deleteLater();
        reply_ = nullptr;
        if (!automatic_)
            QApplication::restoreOverrideCursor();
        running = nullptr;
        TUpdateOutcome outcome = TUpdateOutcome::Failed;
        if (ok)
            outcome = DecideUpdate(ParseUpdateReply(std::string_view(body_.constData(), size_t(body_.size()))),
                                   GetAppVersionText(), LocalBrowserVersion());
        Tell(outcome);
        deleteLater();
    }
    void Tell(TUpdateOutcome Outcome)
    {
        if (Outcome != TUpdateOutcome::Failed) {
            try {
                WriteSettingString("Common", "LastCheckUpdate", FormatCheckTime(std::time(nullptr)));
            } catch (const Exception&) {
                // The date is only a hint for the next start; the answer still counts.
            }
        }
        switch (Outcome) {
        case TUpdateOutcome::Offer:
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

    bool automatic_;
    QUrl server_;
    QNetworkAccessManager manager_;
    QNetworkReply* reply_ = nullptr;
    QByteArray body_;
    bool tooLong_ = false;
};

// Runs the automatic check once, when the main window is first shown.
class TFirstShowCheck : public QObject {
public:
    explicit TFirstShowCheck(QObject* Parent) : QObject(Parent) {}

protected:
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

bool CheckForUpdate(bool Automatic, int TimeoutMs)
{
    if (UpdateServer.empty())
        return false;
    if (running) {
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
    if (server.isEmpty()) {
        if (!Automatic)
            ShowWarning(MessageText("DownloadFailed"), BoxCaption);
        return false;
    }
    new TUpdateCheck(Automatic, server, TimeoutMs);
    return true;
}

// ---- Help ----

std::string HelpFolder() { return AppFolder() + "help"; }

bool OpenHelpContents()
{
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
    LabelUrl->setVisible(!server.isEmpty());
    LabelUrl->setCursor(Qt::PointingHandCursor);
    QFont link = LabelUrl->font();
    link.setUnderline(true);
    LabelUrl->setFont(link);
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
    setFixedSize(sizeHint());
}

bool TFormAbout::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == LabelUrl && Event->type() == QEvent::MouseButtonRelease) {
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
    Form.SetActionHandler("actHelpCheckUpdate", [](QAction&) { CheckForUpdate(false); },
                          [](QAction& A) { A.setEnabled(!UpdateServer.empty()); });
    Form.SetActionHandler("actHelpAbout", [form](QAction&) {
        TFormAbout about(form);
        if (!IsNonInteractive())
            Desktop().ExecDialog(about);
    });
    if (Form.FirstShowDone) {
        if (CheckUpdate)
            CheckForUpdate(true);
    } else {
        Form.installEventFilter(new TFirstShowCheck(&Form));
    }
}

}  // namespace kv
