#include "platform/PrivateFolder.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace lumaquill;
using Launch = SingleInstance::Launch;

namespace {

const QString identifier = QStringLiteral("io.lumaquill.Lumaquill");
const QStringList commands{QStringLiteral("reopen"), QStringLiteral("capture")};

mode_t permissionsOf(const QString& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 0777;
}

// The file behind a path: a socket that was replaced has another one.
ino_t inodeOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_ino;
}

// A unix socket bound at a path, as a copy leaves it: listening (queued connections are never
// accepted) or not (connections are refused).
class RawSocket {
public:
    RawSocket(const QString& path, bool listening)
    {
        descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray nativePath = QFile::encodeName(path);
        std::memcpy(address.sun_path, nativePath.constData(),
                    std::min<std::size_t>(nativePath.size(), sizeof(address.sun_path) - 1));
        bound = ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                (!listening || ::listen(descriptor, 8) == 0);
    }
    ~RawSocket() { ::close(descriptor); }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    bool bound = false;

private:
    int descriptor = -1;
};

// Whether some open file holds the lock, asked the way a launch asks.
bool isLockHeld(const QString& lockPath)
{
    const int descriptor = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool held = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0;
    ::close(descriptor);
    return held;
}

// Each test gets its own private runtime folder, as a login session would.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }

    void TearDown() override
    {
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    QString socketPath() const { return runtime.path() + u'/' + identifier; }
    QString lockPath() const { return socketPath() + QStringLiteral(".lock"); }

    // The running copy: listens and keeps every command it takes.
    SingleInstance& startFirst(const QString& name = identifier)
    {
        copies.push_back(std::make_unique<SingleInstance>(name, commands));
        SingleInstance& copy = *copies.back();
        copy.onCommand = [this](const QString& command) { received.append(command); };
        EXPECT_EQ(copy.start(QStringLiteral("reopen")), Launch::Serving);
        return copy;
    }

    bool receivedSoon(qsizetype count)
    {
        const bool arrived = QTest::qWaitFor([&] { return received.size() >= count; }, 5000);
        // Anything more would arrive right behind.
        QTest::qWait(100);
        return arrived && received.size() == count;
    }

    // Leaves a socket file with nobody behind it, as a copy that crashed would.
    void leaveStaleSocket() const
    {
        {
            const RawSocket socket(socketPath(), false);
        }
        ASSERT_TRUE(QFileInfo::exists(socketPath()));
    }

    // Sends raw bytes as some other program on the machine might; returns what came back.
    static QByteArray sendRaw(const QString& path, const QByteArray& bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(path);
        EXPECT_TRUE(socket.waitForConnected(1000));
        socket.write(bytes);
        QByteArray answer;
        // Every connection ends: answered, refused, or closed after its timeout.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                return socket.state() == QLocalSocket::UnconnectedState;
            },
            5000));
        return answer + socket.readAll();
    }

    QTemporaryDir runtime;
    QByteArray savedRuntime;
    bool hadRuntime = false;
    std::vector<std::unique_ptr<SingleInstance>> copies;
    QStringList received;
};

} // namespace

TEST_F(SingleInstanceTest, SocketAndLockLiveInTheRuntimeFolderUnderTheIdentifier)
{
    const SingleInstance instance(identifier, commands);
    EXPECT_EQ(instance.socketPath(), socketPath());
    EXPECT_EQ(instance.lockPath(), lockPath());
}

TEST_F(SingleInstanceTest, FirstLaunchServesAndHoldsTheLock)
{
    startFirst();
    EXPECT_TRUE(QFileInfo(socketPath()).exists());
    EXPECT_TRUE(isLockHeld(lockPath()));
    EXPECT_EQ(permissionsOf(lockPath()), 0600u);
}

TEST_F(SingleInstanceTest, LaterLaunchHandsItsCommandToTheRunningCopy)
{
    startFirst();
    for (const QString& command : commands) {
        SingleInstance later(identifier, commands);
        EXPECT_EQ(later.start(command), Launch::HandedOver) << command.toStdString();
    }
    EXPECT_TRUE(receivedSoon(2));
    EXPECT_EQ(received, commands);
}

TEST_F(SingleInstanceTest, EveryLaterLaunchGetsItsOwnCommand)
{
    startFirst();
    for (int launch = 0; launch < 3; ++launch)
        EXPECT_TRUE(SingleInstance(identifier, commands).send(QStringLiteral("reopen")));
    EXPECT_TRUE(receivedSoon(3));
}

TEST_F(SingleInstanceTest, NothingConfirmsACommandWhenNothingRuns)
{
    EXPECT_FALSE(SingleInstance(identifier, commands).send(QStringLiteral("reopen")));
}

TEST_F(SingleInstanceTest, SecondLaunchNeverTakesTheSocketOfALiveCopy)
{
    startFirst();
    const ino_t socketFile = inodeOf(socketPath());

    SingleInstance second(identifier, commands);
    EXPECT_EQ(second.start(QStringLiteral("reopen")), Launch::HandedOver);
    EXPECT_EQ(inodeOf(socketPath()), socketFile);

    // The first copy still owns the socket and hears the next launch.
    EXPECT_TRUE(SingleInstance(identifier, commands).send(QStringLiteral("reopen")));
    EXPECT_TRUE(receivedSoon(2));
}

// A copy that holds the lock but cannot answer (busy, flooded, or its socket refuses) is still
// alive: a later launch gives up without touching its socket and without running beside it.
TEST_F(SingleInstanceTest, LiveLockHolderThatDoesNotAnswerKeepsItsSocket)
{
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "a socket that never accepts" : "a socket that refuses");
        const int lock =
            ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        {
            const RawSocket live(socketPath(), listening);
            ASSERT_TRUE(live.bound);
            const ino_t socketFile = inodeOf(socketPath());

            SingleInstance later(identifier, commands);
            EXPECT_EQ(later.start(QStringLiteral("reopen")), Launch::Unanswered);
            EXPECT_EQ(inodeOf(socketPath()), socketFile);
        }
        ::close(lock);
        QFile::remove(socketPath());
    }
}

TEST_F(SingleInstanceTest, StaleSocketWithoutALockHolderIsReplaced)
{
    leaveStaleSocket();
    // The lock file of the copy that crashed stays behind too, unlocked.
    QFile leftLock(lockPath());
    ASSERT_TRUE(leftLock.open(QIODevice::WriteOnly));
    leftLock.close();

    startFirst();
    EXPECT_EQ(SingleInstance(identifier, commands).start(QStringLiteral("reopen")),
              Launch::HandedOver);
    EXPECT_TRUE(receivedSoon(1));
}

TEST_F(SingleInstanceTest, CopyThatEndsLeavesTheChannelToTheNextLaunch)
{
    startFirst();
    copies.clear();
    EXPECT_FALSE(QFileInfo::exists(socketPath()));
    EXPECT_FALSE(isLockHeld(lockPath()));

    startFirst();
    EXPECT_TRUE(SingleInstance(identifier, commands).send(QStringLiteral("capture")));
    EXPECT_TRUE(receivedSoon(1));
}

// Something that did not wait for the lock answers at the socket's path, where this launch may
// not remove it: the way a copy that won the race to the path looks when listening fails.
TEST_F(SingleInstanceTest, ListenFailingWhileAnotherCopyAnswersHandsTheCommandOver)
{
    const QString otherName = QStringLiteral("io.lumaquill.Other");
    startFirst(otherName);
    ASSERT_TRUE(QFile::link(runtime.path() + u'/' + otherName, socketPath()));

    SingleInstance launch(identifier, commands);
    EXPECT_EQ(launch.start(QStringLiteral("capture")), Launch::HandedOver);
    EXPECT_TRUE(receivedSoon(1));
    EXPECT_EQ(received, QStringList{QStringLiteral("capture")});
    // Not the running copy, so it does not keep the lock either.
    EXPECT_FALSE(isLockHeld(lockPath()));
    EXPECT_TRUE(QFileInfo(socketPath()).isSymLink());
}

TEST_F(SingleInstanceTest, ListenFailingWithNobodyAnsweringIsReportedAndKeepsTheLock)
{
    struct Case {
        const char* name;
        QString identifier;
    };
    const std::vector<Case> cases{
        {"a folder in the way", identifier},
        {"a name too long for a socket", QString(120, u'x')},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SingleInstance launch(test.identifier, commands);
        if (test.identifier == identifier) {
            ASSERT_TRUE(QDir().mkdir(socketPath()));
        }
        EXPECT_EQ(launch.start(QStringLiteral("reopen")), Launch::Failed);
        EXPECT_FALSE(launch.errorString().isEmpty());
        // No later launch may run beside the copy that could not listen.
        EXPECT_TRUE(isLockHeld(launch.lockPath()));
        EXPECT_TRUE(QFileInfo(launch.socketPath()).isDir() ||
                    !QFileInfo::exists(launch.socketPath()));
    }
}

TEST_F(SingleInstanceTest, AnythingButOneAcceptedCommandLineIsRefusedUnanswered)
{
    startFirst();
    const std::vector<QByteArray> garbage{"",
                                          "reopen",
                                          "REOPEN\n",
                                          "reopen\r\n",
                                          " reopen\n",
                                          "reopen\nreopen\n",
                                          "reopen\nquit\n",
                                          "open\n",
                                          "pin\n",
                                          QByteArray(40, 'a') + '\n',
                                          QByteArray(100000, 'x'),
                                          QByteArray("reo\0pen\n", 8)};
    for (const QByteArray& bytes : garbage)
        EXPECT_EQ(sendRaw(socketPath(), bytes), QByteArray()) << bytes.left(20).toStdString();
    QTest::qWait(100);
    EXPECT_TRUE(received.isEmpty());

    // The server is still there for a real command after all that.
    EXPECT_EQ(sendRaw(socketPath(), "reopen\n"), QByteArray("ok\n"));
    EXPECT_TRUE(receivedSoon(1));
}

// A command word may carry arguments (a path, a delay) up to the bound; one byte more and the
// whole line is refused, by the sender and by the running copy alike.
TEST_F(SingleInstanceTest, ALineUpToTheBoundIsTakenWholeAndOneByteMoreIsRefused)
{
    startFirst();
    const QString head = QStringLiteral("capture file=/");
    // The line feed makes it exactly maxCommandBytes.
    const QString longest = head + QString(SingleInstance::maxCommandBytes - 1 - head.size(), u'x');
    const SingleInstance sender(identifier, commands);
    EXPECT_TRUE(sender.send(longest));
    ASSERT_TRUE(receivedSoon(1));
    EXPECT_EQ(received.front(), longest);

    EXPECT_FALSE(sender.send(longest + u'x'));
    EXPECT_EQ(sendRaw(socketPath(), (longest + QStringLiteral("x\n")).toLatin1()), QByteArray());
    EXPECT_EQ(sendRaw(socketPath(), QByteArray(1 << 20, 'a')), QByteArray());
    QTest::qWait(100);
    EXPECT_EQ(received.size(), 1);
    EXPECT_EQ(sendRaw(socketPath(), "capture delay=3\n"), QByteArray("ok\n"));
    EXPECT_TRUE(receivedSoon(2));
}

TEST_F(SingleInstanceTest, ArgumentsOutsideTheGrammarAreRefusedUnanswered)
{
    startFirst();
    const std::vector<QByteArray> garbage{
        "capture \n",         "capture  x\n",        "capture x \n",
        "capture \tx\n",      "capture x\ty\n",      "capture x\r\n",
        "capture \x80\x81\n", "capture a b c d e\n", QByteArray("capture a\0b\n", 12),
        "settings x\n",       "capture x\ncapture\n"};
    for (const QByteArray& bytes : garbage)
        EXPECT_EQ(sendRaw(socketPath(), bytes), QByteArray()) << bytes.toStdString();
    QTest::qWait(100);
    EXPECT_TRUE(received.isEmpty());
    // Four arguments are the most, and they arrive as sent.
    EXPECT_EQ(sendRaw(socketPath(), "capture a b c d\n"), QByteArray("ok\n"));
    EXPECT_TRUE(receivedSoon(1));
    EXPECT_EQ(received, QStringList{QStringLiteral("capture a b c d")});
}

TEST_F(SingleInstanceTest, CommandsThatAreNoWordsAreNeverSent)
{
    startFirst();
    const SingleInstance sender(identifier, commands);
    for (const QString& bad : {QString(), QStringLiteral("re open"), QStringLiteral("reopen\n"),
                               QStringLiteral("Reopen"), QString(40, u'a')})
        EXPECT_FALSE(sender.send(bad)) << bad.toStdString();
    // Not on the running copy's list: refused, though well formed.
    EXPECT_FALSE(sender.send(QStringLiteral("settings")));
    QTest::qWait(100);
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(SingleInstanceTest, CommandSplitAcrossWritesStillCounts)
{
    startFirst();
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write("reo");
    socket.waitForBytesWritten(1000);
    QTest::qWait(100);
    EXPECT_TRUE(received.isEmpty());
    socket.write("pen\n");
    socket.waitForBytesWritten(1000);
    EXPECT_TRUE(receivedSoon(1));
}

// Senders that never finish their line are closed after the command timeout, so they do not
// keep a place for ever.
TEST_F(SingleInstanceTest, SlowSenderIsClosedAndItsHalfCommandIgnored)
{
    startFirst();
    for (const QByteArray& part : {QByteArray(), QByteArray("reo")}) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(part);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; },
                            SingleInstance::commandTimeoutMs * 5));
    }
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(SingleInstanceTest, ConnectionsBeyondTheCapAreClosedAtOnce)
{
    startFirst();
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int index = 0; index < SingleInstance::maxConnections; ++index) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(socketPath());
        ASSERT_TRUE(idle.back()->waitForConnected(1000));
        // Let the running copy take it before the next one comes.
        QTest::qWait(20);
    }

    // The next one is closed long before the idle ones time out, and its command is lost.
    QLocalSocket extra;
    extra.connectToServer(socketPath());
    ASSERT_TRUE(extra.waitForConnected(1000));
    extra.write("reopen\n");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return extra.state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(extra.readAll(), QByteArray());
    for (const auto& socket : idle)
        EXPECT_EQ(socket->state(), QLocalSocket::ConnectedState);

    // A launch that keeps trying gets its turn once the idle ones have been closed.
    SingleInstance later(identifier, commands);
    EXPECT_EQ(later.start(QStringLiteral("reopen")), Launch::HandedOver);
    EXPECT_TRUE(receivedSoon(1));
}

// The folder keeps other users out; the peer's user is checked as well, for the day the folder
// is opened up. Needs root, to send as another user.
TEST_F(SingleInstanceTest, CommandFromAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    startFirst();
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(socketPath()).constData(), 0777), 0);

    struct Case {
        const char* name;
        uid_t user;
        int expectedStatus; // 0: confirmed, 1: closed without an answer
    };
    const std::vector<Case> cases{{"the same user", ::getuid(), 0}, {"nobody", 65534, 1}};
    const QByteArray nativePath = QFile::encodeName(socketPath());
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only plain system calls between fork and exit.
            if (::setuid(test.user) != 0)
                ::_exit(3);
            const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, nativePath.constData(), nativePath.size());
            if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
                ::_exit(2);
            if (::write(descriptor, "reopen\n", 7) != 7)
                ::_exit(1);
            char answer[3] = {};
            const ssize_t length = ::read(descriptor, answer, sizeof(answer));
            ::_exit(length == 3 && std::memcmp(answer, "ok\n", 3) == 0 ? 0 : 1);
        }
        int status = -1;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), test.expectedStatus);
    }
    EXPECT_TRUE(receivedSoon(1));
}

TEST_F(SingleInstanceTest, RuntimeFolderOpenToOthersIsNotUsed)
{
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    const SingleInstance instance(identifier, commands);
    EXPECT_FALSE(instance.socketPath().startsWith(runtime.path()));
}

TEST_F(SingleInstanceTest, IdentifierThatCouldLeaveTheFolderGivesNoChannel)
{
    for (const QString& bad : {QString(), QStringLiteral("../escape"), QStringLiteral("a/b"),
                               QStringLiteral(".hidden")}) {
        SingleInstance instance(bad, commands);
        EXPECT_TRUE(instance.socketPath().isEmpty()) << bad.toStdString();
        EXPECT_EQ(instance.start(QStringLiteral("reopen")), Launch::Failed);
        EXPECT_FALSE(instance.errorString().isEmpty());
        EXPECT_FALSE(instance.send(QStringLiteral("reopen")));
    }
}

namespace {

constexpr int skipped = 77;

bool writeText(const char* file, const std::string& text)
{
    const int descriptor = ::open(file, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool written = ::write(descriptor, text.data(), text.size()) == ssize_t(text.size());
    ::close(descriptor);
    return written;
}

// Runs body in a child process that sees a fresh, empty /tmp of its own (a mount namespace;
// without root, inside a user namespace where this user keeps its id), so that folders planted
// there never touch the machine's /tmp. The child's status, or `skipped` where the system
// offers no namespaces.
int inPrivateTmp(const std::function<bool()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const uid_t user = ::getuid();
        const gid_t group = ::getgid();
        if (user != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
                !writeText("/proc/self/setgroups", "deny") ||
                !writeText("/proc/self/uid_map",
                           std::to_string(user) + ' ' + std::to_string(user) + " 1") ||
                !writeText("/proc/self/gid_map",
                           std::to_string(group) + ' ' + std::to_string(group) + " 1"))
                ::_exit(skipped);
        } else if (::unshare(CLONE_NEWNS) != 0) {
            ::_exit(skipped);
        }
        // Private first: nothing mounted here may reach the machine's own mounts.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
            ::_exit(skipped);
        ::_exit(body() ? 0 : 1);
    }
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

struct PlantedFolderCase {
    const char* name;
    // Puts something at the fallback folder's place, as another local user could.
    std::function<bool(const QByteArray& path)> plant;
    const char* reason;
    bool needsRoot;
};

class PlantedRuntimeFolderTest : public testing::TestWithParam<PlantedFolderCase> {};

} // namespace

// In a /tmp of the test's own, so that the fallback folder it makes is not left on the machine.
TEST_F(SingleInstanceTest, UnsetRuntimeFolderFallsBackToAPrivateFolderOfOurOwn)
{
    const int status = inPrivateTmp([] {
        qunsetenv("XDG_RUNTIME_DIR");
        const SingleInstance instance(identifier, commands);
        const QString folder = QStringLiteral("/tmp/lumaquill-runtime-%1").arg(::getuid());
        return instance.socketPath() == folder + u'/' + identifier &&
               permissionsOf(folder) == 0700u;
    });
    if (status == skipped)
        GTEST_SKIP() << "no mount namespace for a /tmp of the test's own";
    EXPECT_EQ(status, 0);
}

// Without XDG_RUNTIME_DIR, a fallback folder someone else prepared ends the launch, with the
// folder and the reason in its message; it is neither used nor changed.
TEST_P(PlantedRuntimeFolderTest, EndsTheLaunchInsteadOfRunningASecondCopy)
{
    const PlantedFolderCase& test = GetParam();
    if (test.needsRoot && ::getuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    const int status = inPrivateTmp([&test] {
        qunsetenv("XDG_RUNTIME_DIR");
        const QString folder = PrivateFolder::fallbackRuntimeFolder();
        const QByteArray nativeFolder = QFile::encodeName(folder);
        if (!test.plant(nativeFolder))
            return false;
        struct stat before {};
        ::lstat(nativeFolder.constData(), &before);
        SingleInstance instance(identifier, commands);
        const bool refused = instance.start(QStringLiteral("reopen")) == Launch::Refused;
        struct stat after {};
        ::lstat(nativeFolder.constData(), &after);
        const QString message = instance.errorString();
        return refused && instance.socketPath().isEmpty() && message.contains(folder) &&
               message.contains(QString::fromUtf8(test.reason)) &&
               before.st_mode == after.st_mode && before.st_uid == after.st_uid &&
               !QFileInfo::exists(folder + u'/' + identifier);
    });
    if (status == skipped)
        GTEST_SKIP() << "no mount namespace for a /tmp of the test's own";
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedRuntimeFolderTest,
    testing::Values(PlantedFolderCase{"OpenToEveryone",
                                      [](const QByteArray& path) {
                                          return ::mkdir(path.constData(), 0700) == 0 &&
                                                 ::chmod(path.constData(), 0777) == 0;
                                      },
                                      "权限是 777", false},
                    PlantedFolderCase{"OwnedByAnotherUser",
                                      [](const QByteArray& path) {
                                          return ::mkdir(path.constData(), 0700) == 0 &&
                                                 ::chown(path.constData(), 4242, 4242) == 0;
                                      },
                                      "属于其他用户", true},
                    PlantedFolderCase{"LinkToAPrivateFolder",
                                      [](const QByteArray& path) {
                                          return ::mkdir("/tmp/elsewhere", 0700) == 0 &&
                                                 ::symlink("/tmp/elsewhere", path.constData()) == 0;
                                      },
                                      "是一个链接", false},
                    PlantedFolderCase{"File",
                                      [](const QByteArray& path) {
                                          const int file =
                                              ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
                                          return file >= 0 && ::close(file) == 0;
                                      },
                                      "不是文件夹", false}),
    [](const testing::TestParamInfo<PlantedFolderCase>& info) { return info.param.name; });

// Made by the launch itself, the fallback is private however restrictive or loose the umask.
TEST(PrivateFolder, TheFallbackIsMadeWithOwnerOnlyAccessWhateverTheUmask)
{
    const int status = inPrivateTmp([] {
        qunsetenv("XDG_RUNTIME_DIR");
        for (const mode_t mask : {mode_t(0), mode_t(0277)}) {
            const QString folder = PrivateFolder::fallbackRuntimeFolder();
            ::rmdir(QFile::encodeName(folder).constData());
            ::umask(mask);
            struct stat status {};
            if (PrivateFolder::runtimeFolder() != folder ||
                ::lstat(QFile::encodeName(folder).constData(), &status) != 0 ||
                (status.st_mode & 0777) != 0700 || status.st_uid != ::getuid())
                return false;
        }
        return true;
    });
    if (status == skipped)
        GTEST_SKIP() << "no mount namespace for a /tmp of the test's own";
    EXPECT_EQ(status, 0);
}

TEST(PrivateFolder, CreatesAMissingFolderWithOwnerOnlyAccess)
{
    QTemporaryDir parent;
    const QString path = parent.path() + QStringLiteral("/private");
    EXPECT_EQ(PrivateFolder::ensure(path), path);
    EXPECT_EQ(permissionsOf(path), 0700u);
    // A second call accepts the folder it made.
    EXPECT_EQ(PrivateFolder::ensure(path), path);
}

TEST(PrivateFolder, RefusesFolderOpenToOthersAndLeavesItsPermissions)
{
    QTemporaryDir parent;
    const QString path = parent.path() + QStringLiteral("/shared");
    ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    EXPECT_FALSE(PrivateFolder::ensure(path));
    EXPECT_EQ(permissionsOf(path), 0755u);
}

TEST(PrivateFolder, RefusesALinkEvenToAPrivateFolder)
{
    QTemporaryDir parent;
    const QString target = parent.path() + QStringLiteral("/target");
    const QString link = parent.path() + QStringLiteral("/link");
    ASSERT_TRUE(PrivateFolder::ensure(target));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(PrivateFolder::ensure(link));
}

TEST(PrivateFolder, RefusesAFileInThePlaceOfTheFolder)
{
    QTemporaryDir parent;
    const QString path = parent.path() + QStringLiteral("/file");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(PrivateFolder::ensure(path));
}

TEST(PrivateFolder, RefusesAFolderItCannotCreate)
{
    EXPECT_FALSE(PrivateFolder::ensure(QStringLiteral("/proc/lumaquill-cannot-exist")));
    EXPECT_FALSE(PrivateFolder::ensure(QString()));
}

// The caller's own check runs before the answer: a line it refuses is never confirmed.
TEST_F(SingleInstanceTest, ALineTheCallerRefusesIsNotAnswered)
{
    SingleInstance& copy = startFirst();
    copy.isAcceptable = [](const QString& line) { return line != QStringLiteral("capture x"); };
    EXPECT_EQ(sendRaw(socketPath(), "capture x\n"), QByteArray());
    EXPECT_FALSE(SingleInstance(identifier, commands).send(QStringLiteral("capture x")));
    EXPECT_EQ(sendRaw(socketPath(), "capture y\n"), QByteArray("ok\n"));
    EXPECT_TRUE(receivedSoon(1));
    EXPECT_EQ(received, QStringList{QStringLiteral("capture y")});
}
