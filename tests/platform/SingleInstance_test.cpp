#include "platform/PrivateFolder.h"
#include "platform/SingleInstance.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

using namespace lumaquill;

namespace {

const QString identifier = QStringLiteral("io.lumaquill.Lumaquill");

mode_t permissionsOf(const QString& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 0777;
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

    // Leaves a socket file with nobody behind it, as a copy that crashed would.
    void leaveStaleSocket() const
    {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(descriptor, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray nativePath = QFile::encodeName(socketPath());
        ASSERT_LT(static_cast<std::size_t>(nativePath.size()), sizeof(address.sun_path));
        std::memcpy(address.sun_path, nativePath.constData(), nativePath.size());
        ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(descriptor);
        ASSERT_TRUE(QFileInfo::exists(socketPath()));
    }

    // Sends raw bytes as some other program on the machine might.
    static void sendRaw(const QString& path, const QByteArray& bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(bytes);
        socket.flush();
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(1000)) {
        }
        socket.disconnectFromServer();
    }

    QTemporaryDir runtime;
    QByteArray savedRuntime;
    bool hadRuntime = false;
};

} // namespace

TEST_F(SingleInstanceTest, SocketLivesInTheRuntimeFolderUnderTheIdentifier)
{
    const SingleInstance instance(identifier);
    EXPECT_EQ(instance.socketPath(), socketPath());
}

TEST_F(SingleInstanceTest, SecondLaunchAsksTheFirstToReopen)
{
    SingleInstance first(identifier);
    ASSERT_TRUE(first.listen());
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);

    SingleInstance second(identifier);
    EXPECT_TRUE(second.notifyRunningInstance());
    EXPECT_TRUE(reopened.wait(2000));
    QTest::qWait(100);
    EXPECT_EQ(reopened.count(), 1);
}

TEST_F(SingleInstanceTest, EveryLaterLaunchGetsItsOwnReopen)
{
    SingleInstance first(identifier);
    ASSERT_TRUE(first.listen());
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);
    for (int launch = 0; launch < 3; ++launch)
        EXPECT_TRUE(SingleInstance(identifier).notifyRunningInstance());
    EXPECT_TRUE(QTest::qWaitFor([&] { return reopened.count() >= 3; }, 2000));
    QTest::qWait(100);
    EXPECT_EQ(reopened.count(), 3);
}

TEST_F(SingleInstanceTest, NobodyAnswersWhenNothingRuns)
{
    SingleInstance lonely(identifier);
    EXPECT_FALSE(lonely.notifyRunningInstance());
}

TEST_F(SingleInstanceTest, ListeningNeverTakesTheSocketOfALiveCopy)
{
    SingleInstance first(identifier);
    ASSERT_TRUE(first.listen());
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);

    SingleInstance second(identifier);
    EXPECT_FALSE(second.listen());

    // The first copy still owns the socket and hears the next launch.
    EXPECT_TRUE(SingleInstance(identifier).notifyRunningInstance());
    EXPECT_TRUE(reopened.wait(2000));
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedCopyIsReplaced)
{
    leaveStaleSocket();
    SingleInstance restarted(identifier);
    EXPECT_FALSE(restarted.notifyRunningInstance());
    ASSERT_TRUE(restarted.listen());
    QSignalSpy reopened(&restarted, &SingleInstance::reopenRequested);

    EXPECT_TRUE(SingleInstance(identifier).notifyRunningInstance());
    EXPECT_TRUE(reopened.wait(2000));
}

TEST_F(SingleInstanceTest, AnythingButTheReopenRequestIsIgnored)
{
    SingleInstance first(identifier);
    ASSERT_TRUE(first.listen());
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);

    const std::vector<QByteArray> garbage{"",
                                          "reopen",
                                          "REOPEN\n",
                                          "reopen\r\n",
                                          "reopen\nreopen\n",
                                          "reopen\nquit\n",
                                          "open\n",
                                          QByteArray(100000, 'x'),
                                          QByteArray("reo\0pen\n", 8)};
    for (const QByteArray& bytes : garbage)
        sendRaw(first.socketPath(), bytes);
    QTest::qWait(300);
    EXPECT_EQ(reopened.count(), 0);

    // The server is still there for a real request after all that.
    sendRaw(first.socketPath(), "reopen\n");
    EXPECT_TRUE(reopened.wait(2000));
    QTest::qWait(100);
    EXPECT_EQ(reopened.count(), 1);
}

TEST_F(SingleInstanceTest, RequestSplitAcrossWritesStillCounts)
{
    SingleInstance first(identifier);
    ASSERT_TRUE(first.listen());
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);

    QLocalSocket socket;
    socket.connectToServer(first.socketPath());
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write("reo");
    socket.waitForBytesWritten(1000);
    QTest::qWait(100);
    EXPECT_EQ(reopened.count(), 0);
    socket.write("pen\n");
    socket.waitForBytesWritten(1000);
    EXPECT_TRUE(reopened.wait(2000));
}

TEST_F(SingleInstanceTest, UnsetRuntimeFolderFallsBackToAPrivateFolderOfOurOwn)
{
    qunsetenv("XDG_RUNTIME_DIR");
    const SingleInstance instance(identifier);
    const QString folder = QStringLiteral("/tmp/lumaquill-runtime-%1").arg(::getuid());
    ASSERT_EQ(instance.socketPath(), folder + u'/' + identifier);
    EXPECT_EQ(permissionsOf(folder), 0700u);
}

TEST_F(SingleInstanceTest, RuntimeFolderOpenToOthersIsNotUsed)
{
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    const SingleInstance instance(identifier);
    EXPECT_FALSE(instance.socketPath().startsWith(runtime.path()));
}

TEST_F(SingleInstanceTest, IdentifierThatCouldLeaveTheFolderGivesNoSocket)
{
    for (const QString& bad : {QString(), QStringLiteral("../escape"), QStringLiteral("a/b"),
                               QStringLiteral(".hidden")}) {
        SingleInstance instance(bad);
        EXPECT_TRUE(instance.socketPath().isEmpty()) << bad.toStdString();
        EXPECT_FALSE(instance.listen());
        EXPECT_FALSE(instance.notifyRunningInstance());
    }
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
