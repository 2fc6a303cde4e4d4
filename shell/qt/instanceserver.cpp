// The running instance's socket that takes the files of a second start.
#include "shell/qt/instanceserver.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "shell/startup.h"

namespace kv {

namespace {

// Only a process of this user may hand files over.
bool PeerIsSameUser(const QLocalSocket* Socket)
{
    const qintptr fd = Socket->socketDescriptor();
    if (fd < 0)
        return false;
    ucred cred {};
    socklen_t len = sizeof(cred);
    if (getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

}  // namespace

TInstanceServer::TInstanceServer(QObject* Parent) : QObject(Parent) {}

TInstanceServer::~TInstanceServer() { Close(); }

bool TInstanceServer::Listen(const QString& SocketPath)
{
    Close();
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(SocketPath);
    if (!server_->listen(SocketPath)) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &TInstanceServer::Accept);
    return true;
}

void TInstanceServer::Close()
{
    if (server_) {
        const QString name = server_->fullServerName();
        server_->close();
        delete server_;
        server_ = nullptr;
        QLocalServer::removeServer(name);
    }
}

void TInstanceServer::Accept()
{
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (!PeerIsSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* received = new QByteArray;
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        auto finish = [socket, received, timer] {
            timer->stop();
            socket->disconnect();
            socket->abort();
            socket->deleteLater();
            delete received;
        };
        connect(timer, &QTimer::timeout, socket, finish);
        connect(socket, &QLocalSocket::disconnected, socket, [socket, received, timer] {
            // The peer left before its text was complete.
            if (timer->isActive()) {
                timer->stop();
                socket->disconnect();
                socket->deleteLater();
                delete received;
            }
        });
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket, received, finish] {
            received->append(socket->readAll());
            std::string text;
            const int state = UnframeHandOver(std::string_view(received->constData(), size_t(received->size())), text);
            if (state == 0 && size_t(received->size()) <= MaxHandOverBytes + 4)
                return;
            if (state == 1) {
                socket->write(&HandOverAck, 1);
                socket->waitForBytesWritten(100);
            }
            finish();
            if (state == 1) {
                QStringList files;
                for (const std::string& f : ParseHandOverText(text))
                    files << QString::fromStdString(f);
                emit filesReceived(files);
            }
        });
        timer->start(HandOverTimeoutMs);
    }
}

}  // namespace kv
