// The running instance's socket that takes the files of a second start.
#include "shell/qt/instanceserver.h"

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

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
        // The connection's state lives as long as the socket's connections: every handler
        // holds it, and the first to end the connection marks it done, so a peer that leaves
        // at any moment (even inside the answer's write) ends it once.
        struct TPeer {
            QByteArray Received;
            bool Done = false;
        };
        auto peer = std::make_shared<TPeer>();
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        auto finish = [socket, timer, peer] {
            if (peer->Done)
                return;
            peer->Done = true;
            timer->stop();
            socket->disconnect();
            socket->abort();
            socket->deleteLater();
        };
        connect(timer, &QTimer::timeout, socket, finish);
        // The peer left before it had its answer.
        connect(socket, &QLocalSocket::disconnected, socket, finish);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket, peer, finish] {
            if (peer->Done)
                return;
            peer->Received.append(socket->readAll());
            std::string text;
            const int state = UnframeHandOver(std::string_view(peer->Received.constData(), size_t(peer->Received.size())), text);
            if (state == 0 && size_t(peer->Received.size()) <= MaxHandOverBytes + 4)
                return;
            bool answered = false;
            if (state == 1) {
                answered = socket->write(&HandOverAck, 1) == 1 &&
                           (socket->waitForBytesWritten(100) || socket->bytesToWrite() == 0) && !peer->Done &&
                           socket->state() == QLocalSocket::ConnectedState;
            }
            finish();
            if (!answered)
                return;  // a sender that did not get its answer tells its user the files stayed
            QStringList files;
            for (const std::string& f : ParseHandOverText(text))
                files << QString::fromStdString(f);
            // Opened from the event loop, away from the socket's handlers.
            QMetaObject::invokeMethod(this, [this, files] { emit filesReceived(files); }, Qt::QueuedConnection);
        });
        timer->start(HandOverTimeoutMs);
    }
}

}  // namespace kv
