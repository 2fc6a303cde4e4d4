// The running instance's socket that takes the files of a second start.
#include "shell/qt/instanceserver.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <QSocketNotifier>
#include <QTimer>

#include "shell/startup.h"

namespace kv {

namespace {

// Only a process of this user may hand files over.
bool PeerIsSameUser(int Fd)
{
    ucred cred {};
    socklen_t len = sizeof(cred);
    if (getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

// One accepted connection: its socket, closed with the object.
class TConnection : public QObject {
public:
    TConnection(int Fd, QObject* Parent) : QObject(Parent), Fd(Fd) {}
    ~TConnection() override { close(Fd); }
    const int Fd;
    std::string Bytes;
    bool Done = false;
};

}  // namespace

TInstanceServer::TInstanceServer(QObject* Parent) : QObject(Parent) {}

TInstanceServer::~TInstanceServer() { Close(); }

bool TInstanceServer::Listen(const QString& SocketPath)
{
    Close();
    const std::string path = SocketPath.toStdString();
    sockaddr_un addr {};
    if (path.empty() || path.size() >= sizeof(addr.sun_path))
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // The socket file of an ended instance is replaced.
    unlink(path.c_str());
    // Only this user may connect (the folder is the user's alone as well).
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || chmod(path.c_str(), 0600) != 0 ||
        listen(fd, 16) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    connections_ = new QObject(this);
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TInstanceServer::Accept);
    return true;
}

void TInstanceServer::Close()
{
    if (fd_ < 0)
        return;
    // The connections still being read end with the socket.
    delete connections_;
    connections_ = nullptr;
    delete notifier_;
    notifier_ = nullptr;
    close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
    path_.clear();
}

void TInstanceServer::Accept()
{
    for (;;) {
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;  // none left (or a peer that left at once)
        if (!PeerIsSameUser(fd)) {
            close(fd);
            continue;
        }
        // The connection lives until the first of its answer, its peer's end, a fault or the
        // time-out ends it; each ends it once.
        auto* connection = new TConnection(fd, connections_);
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, connection);
        auto* timer = new QTimer(connection);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, connection, [connection] {
            connection->Done = true;
            connection->deleteLater();
        });
        connect(notifier, &QSocketNotifier::activated, connection, [this, connection, notifier] {
            if (connection->Done)
                return;
            char buf[4096];
            for (;;) {
                const ssize_t n = recv(connection->Fd, buf, sizeof buf, 0);
                if (n > 0) {
                    connection->Bytes.append(buf, size_t(n));
                    if (connection->Bytes.size() > MaxHandOverBytes + 4)
                        break;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                // The peer left (or the socket failed) before it had its answer.
                connection->Done = true;
                notifier->setEnabled(false);
                connection->deleteLater();
                return;
            }
            std::string text;
            const int state = UnframeHandOver(connection->Bytes, text);
            if (state == 0 && connection->Bytes.size() <= MaxHandOverBytes + 4)
                return;
            connection->Done = true;
            notifier->setEnabled(false);
            const bool answered = state == 1 && send(connection->Fd, &HandOverAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
            connection->deleteLater();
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
