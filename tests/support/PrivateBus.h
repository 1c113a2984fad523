#pragma once

// A session bus of the test's own: a real dbus-daemon started for the test, and two
// connections to it, one for the code under test and one for a service the test puts on it.

#include <QDBusConnection>
#include <QDBusError>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace lumaquill::fixtures {

class PrivateBus {
public:
    PrivateBus()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            problem = QStringLiteral("dbus-daemon is not installed (scripts/install-deps.sh)");
            return;
        }
        // No service directories: a name nobody owns stays unowned, where the usual session
        // configuration would start the installed program of that name (the real portal).
        const QString config = folder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                       .arg(folder.filePath(QStringLiteral("bus")))
                       .toUtf8());
        file.close();
        daemon.setProgram(QStringLiteral("dbus-daemon"));
        daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                             QStringLiteral("--nopidfile"), QStringLiteral("--nosyslog"),
                             QStringLiteral("--print-address")});
        daemon.start();
        if (!daemon.waitForStarted(10000) || !daemon.waitForReadyRead(10000)) {
            problem = QStringLiteral("dbus-daemon did not start: ") + daemon.errorString();
            return;
        }
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        static int serial = 0;
        clientName = QStringLiteral("lumaquill-test-client-%1").arg(++serial);
        serviceName = QStringLiteral("lumaquill-test-service-%1").arg(serial);
        QDBusConnection::connectToBus(address, clientName);
        QDBusConnection::connectToBus(address, serviceName);
        if (!client().isConnected() || !service().isConnected())
            problem = QStringLiteral("could not connect to the test bus: ") +
                      client().lastError().message();
    }

    ~PrivateBus()
    {
        if (!clientName.isEmpty()) {
            QDBusConnection::disconnectFromBus(clientName);
            QDBusConnection::disconnectFromBus(serviceName);
        }
        daemon.terminate();
        daemon.waitForFinished(5000);
    }

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the bus is up.
    const QString& startProblem() const { return problem; }
    QDBusConnection client() const { return QDBusConnection(clientName); }
    QDBusConnection service() const { return QDBusConnection(serviceName); }

private:
    QTemporaryDir folder;
    QProcess daemon;
    QString address;
    QString clientName;
    QString serviceName;
    QString problem;
};

} // namespace lumaquill::fixtures
