#include "shell/InstanceChannel.h"

#include "shell/CInstanceGuard.h"
#include "shell/ShellTexts.h"

#include "msgbox/UiLog.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>

namespace shell {

namespace {

    // "OTFL": a hand-over of files, so a stray connection is never taken for one.
    constexpr quint32 kMagic = 0x4F54464C;
    constexpr char kReceipt = 'K';
    // Enough for a file manager's whole selection, not for a flood.
    constexpr qint64 kMaxMessage = 16 * 1024 * 1024;

} // namespace

InstanceChannel::InstanceChannel(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_path(SocketPath(folder))
{
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::SocketPath(const QString& folder)
{
    const QString dir = folder.isEmpty() ? CInstanceGuard::DefaultFolder() : folder;
    return QDir(dir).filePath(texts::kInstanceLockName + QStringLiteral(".socket"));
}

bool InstanceChannel::Listen()
{
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::OnNewConnection);
    // Whoever holds the lock owns the name: a socket file there is left by a crash.
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path)) {
        qCWarning(lcUi) << "no hand-over socket at" << m_path << ":" << m_server->errorString();
        return false;
    }
    return true;
}

void InstanceChannel::OnNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (socket->bytesAvailable() > kMaxMessage) {
                socket->abort();
                return;
            }
            QDataStream in(socket);
            in.setVersion(QDataStream::Qt_6_0);
            in.startTransaction();
            quint32 magic = 0;
            QStringList files;
            in >> magic >> files;
            if (!in.commitTransaction())
                return; // the rest is still on its way
            if (magic != kMagic) {
                socket->abort();
                return;
            }
            socket->write(&kReceipt, 1);
            socket->flush();
            socket->disconnectFromServer();
            qCInfo(lcUi) << "a second start handed over" << files.size() << "file(s)";
            // Taken from the event loop, not from inside this socket's signal: adding files may
            // show notices with loops of their own.
            QMetaObject::invokeMethod(
                this, [this, files] { Q_EMIT filesReceived(files); }, Qt::QueuedConnection);
        });
    }
}

bool InstanceChannel::Send(const QString& folder, const QStringList& files, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return std::max(1, timeoutMs - int(clock.elapsed())); };
    QLocalSocket socket;
    // The running program may still be starting and not listen yet: try again for a while.
    for (;;) {
        socket.connectToServer(SocketPath(folder));
        if (socket.waitForConnected(left()))
            break;
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(100);
    }
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << files;
    socket.write(message);
    if (!socket.waitForBytesWritten(left()))
        return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(left()))
            return false;
    char receipt = 0;
    return socket.read(&receipt, 1) == 1 && receipt == kReceipt;
}

} // namespace shell
