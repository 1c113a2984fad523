#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumaquill {

class LocalServer;
class LocalSocket;

// One running copy per user. The running copy holds a lock file for its whole life and listens
// on a local socket beside it, both in the user's private runtime folder; a later launch hands
// it one command word ("reopen", ...) and ends.
//
// Who runs is decided by the lock alone: the kernel drops it however the holder ends, so a
// socket without a lock holder is left over and may go, and a socket whose holder lives is never
// touched, even when that copy is too busy to answer.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Launch {
        // This process is the running copy now and hears later launches.
        Serving,
        // A running copy took the command; this launch ends.
        HandedOver,
        // A running copy holds the lock but did not take the command in time; this launch ends
        // without running beside it.
        Unanswered,
        // This process runs on, but later launches cannot reach it; errorString() says why.
        Failed,
        // No folder only this user can enter holds the channel, so whether a copy runs cannot
        // be told: this launch ends rather than run as a second copy. errorString() says why.
        Refused,
    };

    // Connections served at once; later ones are closed as soon as they arrive.
    static constexpr int maxConnections = 8;
    // A connection that has not sent its whole command by then is closed.
    static constexpr int commandTimeoutMs = 2000;
    // The longest line a connection may send, line feed included: room for a path.
    static constexpr int maxCommandBytes = 8192;
    // The longest command word, and the most arguments after it.
    static constexpr int maxWordBytes = 31;
    static constexpr int maxArguments = 4;

    // commands: the words a later launch may start its line with; anything else is refused.
    SingleInstance(const QString& identifier, const QStringList& commands,
                   QObject* parent = nullptr);
    ~SingleInstance() override;

    // Decides this launch's role and, when this is the first copy, starts listening. A second
    // launch keeps trying for a few seconds while the running copy is busy.
    Launch start(const QString& command);

    // Whether a line (without its line feed) keeps the grammar above, whatever its word.
    static bool isCommandLine(const QString& line);

    // Sends one command line to a running copy; true once that copy confirmed it. Waits with this
    // thread's events going on (user input held back), so a copy in the same process answers.
    bool send(const QString& command) const;

    // Why start() answered Failed.
    QString errorString() const { return failure; }

    QString socketPath() const { return path; }
    QString lockPath() const;

    // Asked, when set, about each line that keeps the grammar and starts with a listed word,
    // before its sender is answered: false refuses it like any other malformed line.
    std::function<bool(const QString&)> isAcceptable;
    // Called on the main thread with each accepted command, after its sender was answered.
    std::function<void(const QString&)> onCommand;

private:
    enum class Lock { Taken, HeldElsewhere, Unusable };

    Lock takeLock();
    void releaseLock();
    Launch serveOrHandOver(const QString& command);
    void accept();
    void serve(LocalSocket* connection);
    void read(LocalSocket* connection);

    QString path;
    QStringList accepted;
    QString failure;
    bool withoutPrivateFolder = false;
    int lockDescriptor = -1;
    LocalServer* server = nullptr;
    int openConnections = 0;
};

} // namespace lumaquill
