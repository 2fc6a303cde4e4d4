// The running instance's side of the hand-over: a local socket in the instance folder on which
// a second start sends its files. Each connection is read without blocking, within
// HandOverTimeoutMs and MaxHandOverBytes, only from a peer of the same user; the files of a
// complete text are reported by filesReceived from the event loop, once the answer has gone
// back; a peer that leaves before that is dropped with its files. The socket is the system's
// own, watched by the event loop, so that the start loads no network library for it.
#pragma once

#include <QObject>
#include <QStringList>

#include <string>

class QSocketNotifier;

namespace kv {

class TInstanceServer : public QObject {
    Q_OBJECT
public:
    explicit TInstanceServer(QObject* Parent = nullptr);
    ~TInstanceServer() override;

    // Listens on SocketPath, replacing a socket file left by an ended instance (the caller holds
    // the instance lock). False when it cannot listen.
    bool Listen(const QString& SocketPath);
    void Close();

signals:
    void filesReceived(const QStringList& Files);

private:
    void Accept();
    int fd_ = -1;
    std::string path_;
    QSocketNotifier* notifier_ = nullptr;
    QObject* connections_ = nullptr;  // the parent of the connections being read
};

}  // namespace kv
