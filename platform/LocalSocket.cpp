/*
 * Implements a Unix stream socket client and server directly on POSIX calls, driven by Qt socket
 * notifiers. When the notifier fires, readable calls readArrived, which drains the non-blocking
 * descriptor into the object's buffer until it would block, the size limit is reached, or the peer
 * hangs up; announce then emits readyRead and, after it, disconnected. readAll hands over the
 * buffer and re-enables a notifier the limit switched off. write blocks with poll within one
 * deadline for the whole message. LocalServer binds, listens, signals newConnection from its own
 * notifier and wraps each accepted descriptor in a LocalSocket.
 */
#include "platform/LocalSocket.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumaquill {

namespace {

// The most one recv reads. readArrived grows the buffer by up to this much each pass and trims it
// back to what arrived.
constexpr qsizetype readChunkBytes = 16384;
constexpr int listenBacklog = 16;

QString systemError(const QString& path, int error)
{
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// The address of path; false (errno ENAMETOOLONG) when it is too long for one.
bool addressOf(const QString& path, sockaddr_un* address)
{
    // An empty name is refused too, with the same ENAMETOOLONG. A name exactly as long as sun_path
    // is refused so that the byte zeroed by sockaddr_un{} stays as its terminator.
    const QByteArray name = QFile::encodeName(path);
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof address->sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address->sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    return true;
}

// poll() for events on descriptor until the deadline; interrupted calls are resumed.
bool waitFor(int descriptor, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd entry{descriptor, events, 0};
        // remainingTime() is -1 for a deadline that never expires, which poll treats as no
        // timeout. An expired deadline gives 0, so poll only checks and returns at once.
        const int ready = ::poll(&entry, 1, static_cast<int>(deadline.remainingTime()));
        if (ready > 0)
            return true;
        // ready == 0 is the timeout. Any error other than an interrupted call also ends the wait,
        // and the caller treats both as failure.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

LocalSocket::LocalSocket(int socketDescriptor, QObject* parent)
    : QObject(parent), descriptor(socketDescriptor)
{
    // A negative descriptor gives an object with no notifier that reports not connected; every
    // other method checks descriptor before touching notifier.
    if (descriptor < 0)
        return;
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &LocalSocket::readable);
}

LocalSocket::~LocalSocket()
{
    close();
}

std::unique_ptr<LocalSocket> LocalSocket::connectTo(const QString& path, QString* error)
{
    sockaddr_un address{};
    int descriptor = -1;
    if (addressOf(path, &address))
        // Non-blocking: a listener whose queue is full refuses at once instead of holding
        // this thread.
        descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor >= 0) {
        // connect is attempted only when both the address and the socket succeeded; otherwise
        // errno still holds the reason that step failed.
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return std::make_unique<LocalSocket>(descriptor);
        // ::close may overwrite errno, so connect's reason is saved and put back for systemError
        // below.
        const int reason = errno;
        ::close(descriptor);
        errno = reason;
    }
    if (error)
        *error = systemError(path, errno);
    return nullptr;
}

void LocalSocket::setReadBufferSize(qsizetype bytes)
{
    readBufferSize = bytes;
}

QByteArray LocalSocket::readAll()
{
    QByteArray taken;
    // swap leaves this object's buffer empty, so the caller takes everything that has been read.
    taken.swap(buffer);
    // readArrived switches the notifier off once the buffer reaches readBufferSize; emptying the
    // buffer makes room, so reading resumes here.
    if (notifier)
        notifier->setEnabled(true);
    return taken;
}

bool LocalSocket::write(const QByteArray& bytes)
{
    // One deadline for the whole message, not one per send, so a peer taking a byte at a time
    // still gets only writeTimeoutMs in total.
    const QDeadlineTimer deadline(writeTimeoutMs);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0 && descriptor >= 0) {
        // A peer gone away is an error here, not a signal that ends the process.
        const ssize_t written =
            ::send(descriptor, data, static_cast<std::size_t>(left), MSG_NOSIGNAL);
        if (written > 0) {
            data += written;
            left -= written;
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                   waitFor(descriptor, POLLOUT, deadline)) {
            continue;
        } else {
            break;
        }
    }
    // A partly sent message closes the connection, so no later write can follow half a message on
    // the same stream.
    if (left > 0 && descriptor >= 0)
        abort();
    return left == 0;
}

bool LocalSocket::readArrived()
{
    bool arrived = false;
    while (descriptor >= 0) {
        qsizetype room = readChunkBytes;
        if (readBufferSize > 0) {
            // Worked example: readBufferSize 1000 with 900 bytes buffered leaves room 100, so recv
            // asks for 100 bytes rather than 16384.
            room = std::min(room, readBufferSize - buffer.size());
            if (room <= 0) {
                // Full: the notifier would fire for ever over bytes nobody takes.
                notifier->setEnabled(false);
                break;
            }
        }
        const qsizetype before = buffer.size();
        buffer.resize(before + room);
        const ssize_t received =
            ::recv(descriptor, buffer.data() + before, static_cast<std::size_t>(room), 0);
        // On an error recv returns -1; max clamps it to 0, so the buffer shrinks back to its size
        // before this pass.
        buffer.resize(before + std::max<ssize_t>(received, 0));
        if (received > 0) {
            arrived = true;
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The peer hung up, or the connection failed.
        close();
    }
    return arrived;
}

void LocalSocket::announce(bool arrived, bool wasConnected)
{
    // Whoever handles readyRead may delete this object.
    const QPointer<LocalSocket> self(this);
    if (arrived)
        emit readyRead();
    // Emitted only after readyRead, so the bytes read just before a hangup are handled before
    // disconnected.
    if (self && wasConnected && descriptor < 0)
        emit disconnected();
}

void LocalSocket::readable()
{
    const bool wasConnected = isConnected();
    announce(readArrived(), wasConnected);
}

bool LocalSocket::waitForReadyRead(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (descriptor >= 0) {
        if (!waitFor(descriptor, POLLIN, deadline))
            return false;
        const bool arrived = readArrived();
        announce(arrived, true);
        // Waking with nothing read, for example when recv found no bytes, keeps waiting within the
        // same deadline until bytes arrive or the connection closes.
        if (arrived)
            return true;
    }
    return false;
}

void LocalSocket::abort()
{
    close();
}

void LocalSocket::close()
{
    // The notifier goes before the descriptor is closed, so it never watches a closed or reused
    // descriptor. Calling close again only finds both fields already reset.
    delete notifier;
    notifier = nullptr;
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

LocalServer::LocalServer(QObject* parent) : QObject(parent) {}

LocalServer::~LocalServer()
{
    delete notifier;
    // Only a server that is listening owns a socket file, so the unlink below removes only a path
    // this object bound.
    if (descriptor < 0)
        return;
    ::close(descriptor);
    ::unlink(QFile::encodeName(path).constData());
}

bool LocalServer::listen(const QString& socketPath)
{
    // A second listen while one is active fails without touching error or addressInUse.
    if (descriptor >= 0)
        return false;
    error.clear();
    inUse = false;
    sockaddr_un address{};
    int candidate = -1;
    if (addressOf(socketPath, &address))
        candidate = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (candidate >= 0 &&
        ::bind(candidate, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        if (::listen(candidate, listenBacklog) == 0) {
            descriptor = candidate;
            path = socketPath;
            notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, &LocalServer::newConnection);
            return true;
        }
        // Bound but not listening: the file is ours and goes again.
        const int reason = errno;
        ::unlink(QFile::encodeName(socketPath).constData());
        errno = reason;
    }
    const int reason = errno;
    if (candidate >= 0)
        ::close(candidate);
    // For example, a file or socket already at the path makes bind fail with EADDRINUSE, so
    // addressInUse() is true; a name too long for an address gives ENAMETOOLONG and leaves it
    // false.
    inUse = reason == EADDRINUSE;
    error = systemError(socketPath, reason);
    return false;
}

std::unique_ptr<LocalSocket> LocalServer::nextPendingConnection()
{
    while (descriptor >= 0) {
        // The listening socket is non-blocking, so with no connection waiting accept4 fails with
        // EAGAIN and the loop returns null. The accepted socket is made non-blocking by the
        // LocalSocket constructor.
        const int connection = ::accept4(descriptor, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            return std::make_unique<LocalSocket>(connection);
        if (errno != EINTR && errno != ECONNABORTED)
            break;
    }
    return nullptr;
}

} // namespace lumaquill
