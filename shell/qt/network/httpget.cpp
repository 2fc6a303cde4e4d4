// The network module: the update check's GET through the toolkit's network library.
#include "shell/qt/network/httpget.h"

#include <type_traits>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace kv {
namespace {

// Runs one HTTP GET and reports its outcome through OnDone. The constructor sends the request at
// once; arriving data passes through Read into body_, and Finished drains the rest, judges the
// reply and calls OnDone. The signals come later from the event loop, so the creator can set
// OnDone after construction.
class TNetworkGet : public THttpGet {
public:
    TNetworkGet(const QUrl& Url, int TimeoutMs, qint64 MaxBytes, QObject* Parent)
        : THttpGet(Parent), manager_(this), maxBytes_(MaxBytes)
    {
        QNetworkRequest request(Url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(TimeoutMs);
        reply_ = manager_.get(request);
        connect(reply_, &QNetworkReply::readyRead, this, [this] { Read(); });
        connect(reply_, &QNetworkReply::finished, this, [this] { Finished(); });
    }

private:
    void Read()
    {
        if (tooLong_ || !reply_)
            return;
        // Asks for one byte past the limit so that an overrun shows: with maxBytes_ 1000 and 990
        // held, at most 11 are read; a total of 1001 is too long, exactly 1000 is not.
        body_ += reply_->read(maxBytes_ + 1 - body_.size());
        if (body_.size() > maxBytes_) {
            // Set before abort(), which emits finished synchronously: Finished then reports
            // failure, and its own Read returns at once.
            tooLong_ = true;
            reply_->abort();
        }
    }
    void Finished()
    {
        Read();
        const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool ok = reply_->error() == QNetworkReply::NoError && status == 200 && !tooLong_;
        // This runs inside the reply's own signal, so the reply is freed later from the event
        // loop.
        reply_->deleteLater();
        reply_ = nullptr;
        if (OnDone)
            OnDone(ok, body_);
    }

    QNetworkAccessManager manager_;
    QNetworkReply* reply_ = nullptr;
    QByteArray body_;
    qint64 maxBytes_;
    bool tooLong_ = false;
};

}  // namespace
}  // namespace kv

extern "C" __attribute__((visibility("default"))) kv::THttpGet* KorvelleStartHttpGet(const QUrl& Url, int TimeoutMs,
                                                                                    qint64 MaxBytes, QObject* Parent)
{
    return new kv::TNetworkGet(Url, TimeoutMs, MaxBytes, Parent);
}
static_assert(std::is_same_v<decltype(&KorvelleStartHttpGet), kv::TStartHttpGet>);
