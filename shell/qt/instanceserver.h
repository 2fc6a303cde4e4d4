// The running instance's side of the hand-over: a local socket in the instance folder on which
// a second start sends its files. Each connection is read without blocking, within
// HandOverTimeoutMs and MaxHandOverBytes, only from a peer of the same user; the files of a
// complete text are reported by filesReceived from the event loop, once the answer has gone
// back; a peer that leaves before that is dropped with its files.
#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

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
    QLocalServer* server_ = nullptr;
};

}  // namespace kv
