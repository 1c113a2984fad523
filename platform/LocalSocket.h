#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace lumaquill {

// One end of a Unix stream socket, read from the event loop: what the single-instance channel
// and sway's IPC need of a local socket. Qt's own local socket lives in its network module,
// which would bring Kerberos, a proxy resolver and their kin into a tray process that idles
// for hours, for a few short messages.
//
// Bytes that arrive are read into a buffer of this object; once it holds the read buffer size,
// reading stops until the caller takes some out.
class LocalSocket : public QObject {
    Q_OBJECT

public:
    // Takes over a connected socket's descriptor and makes it non-blocking.
    explicit LocalSocket(int descriptor, QObject* parent = nullptr);
    ~LocalSocket() override;

    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    // Connects to the socket at path at once, or null with the system's reason in error.
    static std::unique_ptr<LocalSocket> connectTo(const QString& path, QString* error = nullptr);

    // Until the peer hangs up, an error, or abort(); what was read before stays readable.
    bool isConnected() const { return descriptor >= 0; }
    int socketDescriptor() const { return descriptor; }

    // 0: no limit.
    void setReadBufferSize(qsizetype bytes);
    qsizetype bytesAvailable() const { return buffer.size(); }
    QByteArray peek(qsizetype maxBytes) const { return buffer.left(maxBytes); }
    QByteArray readAll();

    // Sends all of bytes. The messages here are short and the system's socket buffer takes them
    // at once; a peer that lets it fill up gets writeTimeoutMs before the connection is closed.
    // False when not everything went out.
    bool write(const QByteArray& bytes);
    // Blocks this thread until bytes arrive (true) or the peer hangs up, or until timeoutMs
    // have passed. Emits readyRead for what arrived, like the event loop would.
    bool waitForReadyRead(int timeoutMs);
    // Closes the connection; nothing more is sent or read, and disconnected is not emitted.
    void abort();

    static constexpr int writeTimeoutMs = 2000;

signals:
    void readyRead();
    // The peer hung up or the connection failed; bytes read before stay available.
    void disconnected();

private:
    // Reads what has arrived; returns whether anything did. Emits nothing.
    bool readArrived();
    // After reading: readyRead for new bytes, disconnected once the connection is gone.
    void announce(bool arrived, bool wasConnected);
    void readable();
    void close();

    int descriptor = -1;
    QSocketNotifier* notifier = nullptr;
    QByteArray buffer;
    qsizetype readBufferSize = 0;
};

// A Unix stream socket listening at a path. Connections come in through newConnection. It
// never removes a file that stands at the path before it binds (that is the caller's decision);
// the socket file it made goes when it is destroyed.
class LocalServer : public QObject {
    Q_OBJECT

public:
    explicit LocalServer(QObject* parent = nullptr);
    ~LocalServer() override;

    // Binds and listens at path. False with errorString() and addressInUse() when the path is
    // taken (by anything: a socket, a folder, a link) or cannot be a socket's name.
    bool listen(const QString& path);
    // The next connection waiting, or null. Its owner is the caller.
    std::unique_ptr<LocalSocket> nextPendingConnection();

    QString errorString() const { return error; }
    bool addressInUse() const { return inUse; }

signals:
    void newConnection();

private:
    int descriptor = -1;
    QString path;
    QSocketNotifier* notifier = nullptr;
    QString error;
    bool inUse = false;
};

} // namespace lumaquill
