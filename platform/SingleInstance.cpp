#include "platform/SingleInstance.h"

#include "platform/PrivateFolder.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace lumaquill {

namespace {

// The only message a later launch sends. Anything else on the socket is dropped unread.
const QByteArray reopenRequest = QByteArrayLiteral("reopen\n");

constexpr int connectTimeoutMs = 1000;
constexpr int writeTimeoutMs = 1000;
// A connection that has not sent the request by then never will.
constexpr int requestTimeoutMs = 5000;

bool isAnswering(const QString& path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool answered = probe.waitForConnected(connectTimeoutMs);
    probe.abort();
    return answered;
}

// Reads one connection until it has either sent exactly the request or shown it will not.
void serveConnection(QLocalSocket* connection, SingleInstance* instance)
{
    auto* received = new QByteArray;
    QObject::connect(connection, &QObject::destroyed, [received] { delete received; });
    QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    QTimer::singleShot(requestTimeoutMs, connection, &QLocalSocket::abort);

    const auto readRequest = [connection, instance, received] {
        received->append(connection->read(reopenRequest.size() + 1 - received->size()));
        if (received->size() < reopenRequest.size() && reopenRequest.startsWith(*received))
            return;
        // One byte more than the request was read, so a longer message never equals it.
        const bool valid = *received == reopenRequest;
        connection->abort();
        if (valid)
            emit instance->reopenRequested();
    };
    QObject::connect(connection, &QLocalSocket::readyRead, connection, readRequest);
    if (connection->bytesAvailable() > 0)
        readRequest();
}

} // namespace

SingleInstance::SingleInstance(const QString& identifier, QObject* parent) : QObject(parent)
{
    // An identifier that could leave the folder is no name for a socket.
    if (identifier.isEmpty() || identifier.contains(u'/') || identifier.startsWith(u'.'))
        return;
    if (const auto folder = PrivateFolder::runtimeFolder())
        path = *folder + u'/' + identifier;
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::notifyRunningInstance()
{
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(reopenRequest);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(writeTimeoutMs))
            break;
    }
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen()
{
    if (path.isEmpty())
        return false;
    if (server && server->isListening())
        return true;
    delete server;
    server = new QLocalServer(this);
    // No UserAccessOption: it binds elsewhere and renames over the path, which would silently
    // take the socket away from a copy that is still running. The folder is private already.
    server->setSocketOptions(QLocalServer::NoOptions);

    bool listening = server->listen(path);
    if (!listening && server->serverError() == QAbstractSocket::AddressInUseError) {
        // Either a live copy started in the meantime or a crashed one left its socket behind.
        if (isAnswering(path))
            return false;
        QLocalServer::removeServer(path);
        listening = server->listen(path);
    }
    if (!listening)
        return false;

    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* connection = server->nextPendingConnection())
            serveConnection(connection, this);
    });
    return true;
}

} // namespace lumaquill
