#include "platform/SingleInstance.h"

#include "platform/LocalSocket.h"
#include "platform/PrivateFolder.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaquill {

namespace {

// What the running copy answers once it has taken a command; a sender that does not get it
// cannot tell whether its command arrived.
const QByteArray confirmation = QByteArrayLiteral("ok\n");

// From connecting to the answer. A running copy answers at once, or closes the connection at
// once when it is busy; only a copy that hangs uses this up.
constexpr int answerTimeoutMs = 2000;
// How long a later launch keeps trying while the running copy's connections are all taken:
// longer than one command timeout, so one round of idle connections has been closed by then.
constexpr int launchPatienceMs = 5000;
constexpr int retryDelayMs = 100;

// Command words are short lower-case words, so the list is easy to compare against.
bool isCommandWord(QStringView word)
{
    if (word.isEmpty() || word.size() > SingleInstance::maxWordBytes)
        return false;
    return std::all_of(word.begin(), word.end(), [](QChar character) {
        return (character >= u'a' && character <= u'z') ||
               (character >= u'0' && character <= u'9') || character == u'-';
    });
}

bool isArgument(QStringView argument)
{
    return !argument.isEmpty() &&
           std::all_of(argument.begin(), argument.end(), [](QChar character) {
               return character.unicode() > 0x20 && character.unicode() < 0x7f;
           });
}

QStringView commandWordOf(const QString& line)
{
    const qsizetype space = line.indexOf(u' ');
    return QStringView(line).left(space < 0 ? line.size() : space);
}

QString systemError(const QString& what, int error)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// The folder is private already; the peer's user is asked as well, so that nothing but this
// user's own programs ever gets a command through, whatever happens to the folder.
bool isFromThisUser(qintptr descriptor)
{
#if defined(SO_PEERCRED)
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &length) != 0)
        return false;
    return credentials.uid == ::getuid();
#else
    uid_t user = 0;
    gid_t group = 0;
    if (::getpeereid(static_cast<int>(descriptor), &user, &group) != 0)
        return false;
    return user == ::getuid();
#endif
}

// A socket at the path while nobody holds the lock was left by a copy that ended without
// cleaning up. Only a socket goes: anything else there is not ours to delete.
void removeLeftOverSocket(const QString& path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(nativePath.constData(), &status) == 0 && S_ISSOCK(status.st_mode))
        ::unlink(nativePath.constData());
}

// Waits while this thread's events go on: a running copy in the same process (as in tests) has
// to answer, too.
void pause(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void drop(LocalSocket* connection)
{
    connection->abort();
    connection->deleteLater();
}

} // namespace

bool SingleInstance::isCommandLine(const QString& line)
{
    // Line feed included.
    if (line.size() + 1 > maxCommandBytes)
        return false;
    const QStringList parts = line.split(u' ');
    if (parts.size() > 1 + maxArguments || !isCommandWord(parts.front()))
        return false;
    return std::all_of(parts.begin() + 1, parts.end(),
                       [](const QString& argument) { return isArgument(argument); });
}

SingleInstance::SingleInstance(const QString& identifier, const QStringList& commands,
                               QObject* parent)
    : QObject(parent)
{
    for (const QString& command : commands) {
        if (isCommandWord(command))
            accepted.append(command);
    }
    // An identifier that could leave the folder is no name for a socket.
    if (identifier.isEmpty() || identifier.contains(u'/') || identifier.startsWith(u'.'))
        return;
    if (const auto folder = PrivateFolder::runtimeFolder()) {
        path = *folder + u'/' + identifier;
        return;
    }
    // Without XDG_RUNTIME_DIR, the folder under /tmp is the one someone else could have made.
    const QString fallback = PrivateFolder::fallbackRuntimeFolder();
    withoutPrivateFolder = true;
    failure = QStringLiteral("运行目录“%1”不能使用：%2。无法确认是否已有 Lumaquill 在运行，"
                             "本次启动已结束。")
                  .arg(fallback, PrivateFolder::refusal(fallback));
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock: once the lock is free, a new copy may put its own socket
    // at the same path, and closing ours then would remove theirs.
    delete server;
    server = nullptr;
    releaseLock();
}

QString SingleInstance::lockPath() const
{
    return path.isEmpty() ? QString() : path + QStringLiteral(".lock");
}

SingleInstance::Launch SingleInstance::start(const QString& command)
{
    // Decided once: this process already holds the lock, listening or not.
    if (lockDescriptor >= 0)
        return server ? Launch::Serving : Launch::Failed;
    if (withoutPrivateFolder)
        return Launch::Refused;
    if (path.isEmpty()) {
        failure =
            QStringLiteral("没有只供当前用户使用的运行目录，无法确认是否已有 Lumaquill 在运行");
        return Launch::Failed;
    }
    const QDeadlineTimer patience(launchPatienceMs);
    for (;;) {
        switch (takeLock()) {
        case Lock::Taken:
            return serveOrHandOver(command);
        case Lock::Unusable:
            return Launch::Failed;
        case Lock::HeldElsewhere:
            break;
        }
        // The holder is alive; it may be busy or still starting up, but its socket stays.
        if (send(command))
            return Launch::HandedOver;
        if (patience.hasExpired())
            return Launch::Unanswered;
        pause(retryDelayMs);
    }
}

bool SingleInstance::send(const QString& command) const
{
    if (path.isEmpty() || !isCommandLine(command))
        return false;
    const std::unique_ptr<LocalSocket> socket = LocalSocket::connectTo(path);
    if (!socket || !socket->write(command.toLatin1() + '\n'))
        return false;
    QEventLoop loop;
    QByteArray answer;
    connect(socket.get(), &LocalSocket::readyRead, &loop, [&socket, &answer, &loop] {
        answer += socket->readAll();
        if (answer.size() >= confirmation.size())
            loop.quit();
    });
    connect(socket.get(), &LocalSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(answerTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return answer == confirmation;
}

SingleInstance::Lock SingleInstance::takeLock()
{
    // Never removed, not even at exit: a lock file deleted while another launch has it open
    // would let that launch and the next one each lock a different file.
    const QString lockFile = lockPath();
    const int descriptor = ::open(QFile::encodeName(lockFile).constData(),
                                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        failure = systemError(lockFile, errno);
        return Lock::Unusable;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK)
            return Lock::HeldElsewhere;
        failure = systemError(lockFile, error);
        return Lock::Unusable;
    }
    lockDescriptor = descriptor;
    return Lock::Taken;
}

void SingleInstance::releaseLock()
{
    if (lockDescriptor >= 0)
        ::close(lockDescriptor);
    lockDescriptor = -1;
}

SingleInstance::Launch SingleInstance::serveOrHandOver(const QString& command)
{
    removeLeftOverSocket(path);
    // Bound in place with the process's own file mode; the folder is private.
    server = new LocalServer(this);
    if (server->listen(path)) {
        connect(server, &LocalServer::newConnection, this, &SingleInstance::accept);
        return Launch::Serving;
    }

    failure = server->errorString();
    const bool pathTaken = server->addressInUse();
    delete server;
    server = nullptr;
    // Something that did not wait for the lock got to the path first. If it answers, it is the
    // running copy and this launch is the second one.
    if (pathTaken && send(command)) {
        releaseLock();
        return Launch::HandedOver;
    }
    // The lock stays held, so that no later launch runs beside this copy.
    return Launch::Failed;
}

void SingleInstance::accept()
{
    while (std::unique_ptr<LocalSocket> connection = server->nextPendingConnection()) {
        // Refused at once (closed as it goes out of scope), so that a flood of connections
        // never holds more than a few descriptors of this process.
        if (openConnections >= maxConnections || !isFromThisUser(connection->socketDescriptor()))
            continue;
        connection->setParent(this);
        serve(connection.release());
    }
}

void SingleInstance::serve(LocalSocket* connection)
{
    ++openConnections;
    connect(connection, &QObject::destroyed, this, [this] { --openConnections; });
    connect(connection, &LocalSocket::disconnected, connection, &QObject::deleteLater);
    // Whatever the peer sends would otherwise be buffered; one byte past the longest line is
    // enough to see that a line is too long.
    connection->setReadBufferSize(maxCommandBytes + 1);
    QTimer::singleShot(commandTimeoutMs, connection, [connection] { drop(connection); });
    connect(connection, &LocalSocket::readyRead, this, [this, connection] { read(connection); });
}

void SingleInstance::read(LocalSocket* connection)
{
    const QByteArray received = connection->peek(maxCommandBytes + 1);
    const qsizetype lineEnd = received.indexOf('\n');
    if (lineEnd < 0) {
        if (received.size() >= maxCommandBytes)
            drop(connection);
        return;
    }
    // One line and nothing after it: a sender waits for the answer before it sends more.
    // Bytes past ASCII turn into characters the grammar refuses.
    const QString line = QString::fromLatin1(received.left(lineEnd));
    if (lineEnd + 1 != received.size() || !isCommandLine(line) ||
        !accepted.contains(commandWordOf(line)) || (isAcceptable && !isAcceptable(line))) {
        drop(connection);
        return;
    }
    disconnect(connection, &LocalSocket::readyRead, this, nullptr);
    connection->write(confirmation);
    drop(connection);
    // Later, so that a command that opens a window or an alert never runs inside this handler.
    QMetaObject::invokeMethod(
        this,
        [this, line] {
            if (onCommand)
                onCommand(line);
        },
        Qt::QueuedConnection);
}

} // namespace lumaquill
