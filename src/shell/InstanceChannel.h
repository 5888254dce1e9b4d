#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace shell {

// Carries the files of a second start over to the running program: a local socket beside the
// single-instance lock, named after it. The running program listens (it holds the lock, so a
// socket file found there is a crash's leftover and is replaced); a second start sends its files,
// waits for the receipt and leaves. Only the user can connect. Interface thread only.
class InstanceChannel : public QObject {
    Q_OBJECT

public:
    // `folder`: the lock's folder (empty: the user's runtime folder, as CInstanceGuard has it).
    explicit InstanceChannel(const QString& folder, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The running program starts listening. False when the socket cannot be made; files of later
    // starts are then not taken (they show the notice of a second start).
    bool Listen();

    // A second start hands `files` (absolute paths) over; true once the running program has
    // confirmed it took them, false when none answers within `timeoutMs`.
    static bool Send(const QString& folder, const QStringList& files, int timeoutMs);

    static QString SocketPath(const QString& folder);

Q_SIGNALS:
    // Files handed over by a second start, in its order.
    void filesReceived(const QStringList& files);

private:
    void OnNewConnection();

    QString m_path;
    QLocalServer* m_server = nullptr;
};

} // namespace shell
