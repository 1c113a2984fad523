// The Unix socket under the single-instance channel and sway's IPC, against plain system calls
// on the other end.

#include "platform/LocalSocket.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

using namespace lumaquill;

namespace {

// Upper bound for each wait. The waits return as soon as their condition holds, so a passing run
// does not pay it.
constexpr int waitMs = 5000;

// A connected pair: ours wrapped, the peer's a bare descriptor.
struct Pair {
    // Builds a connected stream pair. LocalSocket takes the first descriptor, and the test drives
    // the second with raw system calls, so each check exercises one side only.
    Pair()
    {
        int descriptors[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, descriptors), 0);
        ours = std::make_unique<LocalSocket>(descriptors[0]);
        peer = descriptors[1];
    }
    ~Pair() { closePeer(); }
    // Copying is disabled so that the peer descriptor is closed exactly once, by whichever of
    // closePeer or the destructor runs first.
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    void send(const QByteArray& bytes) const
    {
        // A short write would make the later byte comparisons misleading, so the whole buffer must
        // go out in one call.
        ASSERT_EQ(::write(peer, bytes.constData(), std::size_t(bytes.size())), bytes.size());
    }
    // Closing the peer is how the tests simulate a hang-up. Resetting to -1 makes a later call,
    // including the one in the destructor, do nothing.
    void closePeer()
    {
        if (peer >= 0)
            ::close(peer);
        peer = -1;
    }

    std::unique_ptr<LocalSocket> ours;
    int peer = -1;
};

TEST(LocalSocket, BytesSentBeforeTheHangUpAreReadBeforeItIsReported)
{
    Pair pair;
    std::vector<QByteArray> seen;
    QObject::connect(pair.ours.get(), &LocalSocket::readyRead,
                     [&] { seen.push_back(pair.ours->readAll()); });
    bool ended = false;
    // Checking inside the disconnected handler proves the order: every readyRead has already run
    // by the time the hang-up is reported.
    QObject::connect(pair.ours.get(), &LocalSocket::disconnected, [&] {
        ended = true;
        // Whatever came first has been taken by then.
        EXPECT_FALSE(seen.empty());
    });
    pair.send("first line\n");
    pair.send("second");
    pair.closePeer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, waitMs));
    // The bytes may arrive in any split across the readyRead calls, so only their concatenation is
    // compared.
    QByteArray all;
    for (const QByteArray& piece : seen)
        all += piece;
    EXPECT_EQ(all, QByteArray("first line\nsecond"));
    EXPECT_FALSE(pair.ours->isConnected());
}

TEST(LocalSocket, ReadingStopsAtTheBufferSizeUntilTheBytesAreTaken)
{
    Pair pair;
    constexpr qsizetype limit = 10;
    // With a limit of 10 and 25 bytes sent, the extra 50 ms wait shows that reading has paused at
    // exactly 10 and has not simply lagged behind.
    pair.ours->setReadBufferSize(limit);
    QSignalSpy arrivals(pair.ours.get(), &LocalSocket::readyRead);
    pair.send(QByteArray(25, 'x'));
    ASSERT_TRUE(arrivals.wait(waitMs));
    QTest::qWait(50);
    EXPECT_EQ(pair.ours->bytesAvailable(), limit);
    // peek must not consume anything; readAll below still returns all 10 buffered bytes.
    EXPECT_EQ(pair.ours->peek(3), QByteArray(3, 'x'));

    QByteArray taken = pair.ours->readAll();
    // Each readAll frees the buffer for at most 10 more bytes, so 25 bytes take at least three
    // rounds (10, 10, 5). A timeout ends the loop, which makes the final comparison fail.
    while (taken.size() < 25 && pair.ours->waitForReadyRead(waitMs))
        taken += pair.ours->readAll();
    EXPECT_EQ(taken, QByteArray(25, 'x'));
}

// A peer gone away is a failed write, not a signal that ends the process.
TEST(LocalSocket, WritingToAPeerThatHungUpFailsAndCloses)
{
    Pair pair;
    pair.closePeer();
    EXPECT_FALSE(pair.ours->write(QByteArray(1 << 16, 'a')));
    EXPECT_FALSE(pair.ours->isConnected());
}

TEST(LocalSocket, WaitingForBytesEndsAtTheTimeoutOrTheHangUp)
{
    Pair pair;
    // A timeout with nothing sent returns false but leaves the socket connected; the hang-up below
    // also returns false and ends the connection.
    EXPECT_FALSE(pair.ours->waitForReadyRead(50));
    EXPECT_TRUE(pair.ours->isConnected());
    pair.send("ok\n");
    EXPECT_TRUE(pair.ours->waitForReadyRead(waitMs));
    EXPECT_EQ(pair.ours->readAll(), QByteArray("ok\n"));
    pair.closePeer();
    EXPECT_FALSE(pair.ours->waitForReadyRead(waitMs));
    EXPECT_FALSE(pair.ours->isConnected());
}

TEST(LocalSocket, ConnectingWhereNothingListensSaysWhy)
{
    QTemporaryDir folder;
    const QString regularFile = folder.filePath(QStringLiteral("file"));
    QFile file(regularFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case {
        const char* name;
        QString path;
    };
    const std::vector<Case> cases{
        {"no file", folder.filePath(QStringLiteral("missing"))},
        {"a regular file", regularFile},
        {"a folder", folder.path()},
        {"a name too long for a socket", folder.filePath(QString(200, u'x'))},
        {"no name", QString()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QString error;
        // Every failure kind must return nullptr and also fill in a non-empty reason.
        EXPECT_EQ(LocalSocket::connectTo(test.path, &error), nullptr);
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(LocalServer, TakesConnectionsAndRemovesItsSocketWhenDestroyed)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("socket"));
    auto server = std::make_unique<LocalServer>();
    ASSERT_TRUE(server->listen(path)) << server->errorString().toStdString();
    QSignalSpy incoming(server.get(), &LocalServer::newConnection);

    const std::unique_ptr<LocalSocket> client = LocalSocket::connectTo(path);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(incoming.wait(waitMs));
    const std::unique_ptr<LocalSocket> accepted = server->nextPendingConnection();
    ASSERT_NE(accepted, nullptr);
    // The queue held one connection, so a second take finds it empty and returns nullptr.
    EXPECT_EQ(server->nextPendingConnection(), nullptr);

    ASSERT_TRUE(client->write("reopen\n"));
    ASSERT_TRUE(accepted->waitForReadyRead(waitMs));
    EXPECT_EQ(accepted->readAll(), QByteArray("reopen\n"));

    // Destroying the server must unlink its socket file, so that a later listen on the same path
    // is not blocked.
    server.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(LocalServer, PathTakenByAnythingIsReportedInUseAndLeftAlone)
{
    QTemporaryDir folder;
    const QString listening = folder.filePath(QStringLiteral("socket"));
    LocalServer first;
    ASSERT_TRUE(first.listen(listening));
    const QString regularFile = folder.filePath(QStringLiteral("file"));
    QFile file(regularFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    struct Case {
        const char* name;
        QString path;
        bool inUse;
    };
    const std::vector<Case> cases{
        {"a live socket", listening, true},
        {"a regular file", regularFile, true},
        {"a folder", folder.path(), true},
        {"a name too long for a socket", folder.filePath(QString(200, u'x')), false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Records whether the path existed, so the check after the scope can prove that the failed
        // listen neither deleted nor created anything there.
        const bool existed = QFileInfo::exists(test.path);
        {
            LocalServer second;
            EXPECT_FALSE(second.listen(test.path));
            // Anything already at the path counts as in use. The over-long name fails for another
            // reason, so addressInUse stays false while an error is still given.
            EXPECT_EQ(second.addressInUse(), test.inUse);
            EXPECT_FALSE(second.errorString().isEmpty());
        }
        EXPECT_EQ(QFileInfo::exists(test.path), existed);
    }
    // The first server still hears its clients.
    EXPECT_NE(LocalSocket::connectTo(listening), nullptr);
}

} // namespace
