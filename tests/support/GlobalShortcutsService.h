/*
 * Answers a test client's portal calls on a private bus. CreateSession and BindShortcuts each
 * replace lastShortcuts, and each reply carries a request path that is followed by a Response
 * signal on that path. The bound list is rebuilt from lastShortcuts and bindInstead every time it
 * is sent, so a test can change bindInstead and then call announceChange. The counters and
 * closedSessions let a test check what the client asked for, and announceChange reports on the
 * session set by the most recent CreateSession.
 */
#pragma once

// The GlobalShortcuts interface of a desktop portal, put on a test's private bus: it binds what
// it is asked for (or what the test tells it to bind instead), in either of the two ways
// desktops do it, and emits activations on request.

#include "platform/portal/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QList>
#include <QMetaType>

#include <map>
#include <vector>

namespace lumaquill::fixtures {

// One shortcut as it travels over D-Bus: a structure of a name and a property map, read and
// written by the two operators below in the same field order.
struct ServiceShortcut {
    QString name;
    QVariantMap properties;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const ServiceShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.name << shortcut.properties;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, ServiceShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.name >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace lumaquill::fixtures

// Lets QVariant hold the type, which QVariant::fromValue in boundList and qdbus_cast in the
// handlers need.
Q_DECLARE_METATYPE(lumaquill::fixtures::ServiceShortcut)

namespace lumaquill::fixtures {

class GlobalShortcutsService : public QDBusVirtualObject {
public:
    enum class Style {
        // Binds the shortcuts given to CreateSession and lists them in its answer (KDE Plasma
        // 5.27, which ignores BindShortcuts).
        atCreation,
        // Binds them only through BindShortcuts (the interface as specified).
        throughBind,
    };

    explicit GlobalShortcutsService(QDBusConnection connection) : connection(connection)
    {
        // Both the single type and the list are registered, because the list is what is cast from
        // the messages and sent in results.
        qDBusRegisterMetaType<ServiceShortcut>();
        qDBusRegisterMetaType<QList<ServiceShortcut>>();
    }

    Style style = Style::atCreation;
    // When false, GlobalShortcuts calls and the version query go unanswered, but Session.Close is
    // still answered.
    bool exported = true;
    // Response code for CreateSession only; BindShortcuts always answers success.
    uint createCode = PortalRequest::success;
    // What the desktop binds instead of the preferred trigger, by shortcut name ("" for none).
    std::map<QString, QString> bindInstead;

    int createCalls = 0;
    int bindCalls = 0;
    // Path of every Close call in arrival order, with repeats kept.
    std::vector<QString> closedSessions;
    QList<ServiceShortcut> lastShortcuts;
    // Set by each CreateSession and used by announceChange.
    QString sessionPath;

    QString introspect(const QString&) const override { return QString(); }

    // Returning false leaves the message to other handlers. Close is checked before exported, so
    // closing works even when the interface is hidden.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        // Any Properties call, whatever its member, is answered as a read of the version.
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties"))
            return answerVersion(message);
        if (message.interface() == QLatin1String("org.freedesktop.portal.Session") &&
            message.member() == QLatin1String("Close")) {
            closedSessions.push_back(message.path());
            connection.send(message.createReply());
            return true;
        }
        if (!exported ||
            message.interface() != QLatin1String("org.freedesktop.portal.GlobalShortcuts"))
            return false;
        if (message.member() == QLatin1String("CreateSession"))
            return createSession(message);
        if (message.member() == QLatin1String("BindShortcuts"))
            return bindShortcuts(message);
        return false;
    }

    // The desktop reports a press of the named shortcut in the given session.
    void activate(const QString& name, const QString& session)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QLatin1String(portalPath), QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
            QStringLiteral("Activated"));
        // Arguments are the session object path, the shortcut name, a fixed timestamp and empty
        // options.
        signal << QVariant::fromValue(QDBusObjectPath(session)) << name
               << QVariant::fromValue(qulonglong(1234)) << QVariantMap();
        connection.send(signal);
    }

    // The user rebinds in the desktop's settings.
    void announceChange()
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QLatin1String(portalPath), QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
            QStringLiteral("ShortcutsChanged"));
        // Sends the list as computed now, with the current bindInstead applied to the last
        // requested shortcuts.
        signal << QVariant::fromValue(QDBusObjectPath(sessionPath)) << boundList();
        connection.send(signal);
    }

private:
    bool answerVersion(const QDBusMessage& message)
    {
        // Argument 0 is the interface name, and only the GlobalShortcuts interface reports version
        // 1.
        if (!exported || message.arguments().value(0).toString() !=
                             QLatin1String("org.freedesktop.portal.GlobalShortcuts"))
            return false;
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
        return true;
    }

    QString requestPath(const QDBusMessage& message, const QVariantMap& options) const
    {
        // Built from the caller's sender element and its handle_token, so a client can compute the
        // path in advance and listen for Response before calling. A missing token leaves the path
        // ending in a slash.
        return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
            .arg(PortalRequest::senderElement(message.service()),
                 options.value(QStringLiteral("handle_token")).toString());
    }

    QVariant boundList() const
    {
        QList<ServiceShortcut> bound;
        for (const ServiceShortcut& asked : lastShortcuts) {
            // An entry in bindInstead wins over preferred_trigger. For example, asked "grab" with
            // preferred_trigger "CTRL+G" and bindInstead {"grab": ""} gives trigger_description
            // "".
            const auto instead = bindInstead.find(asked.name);
            const QString trigger = instead != bindInstead.end()
                                        ? instead->second
                                        : asked.properties.value("preferred_trigger").toString();
            bound.append(ServiceShortcut{
                asked.name,
                {{QStringLiteral("description"), asked.properties.value("description")},
                 {QStringLiteral("trigger_description"), trigger}}});
        }
        return QVariant::fromValue(bound);
    }

    void respond(const QDBusMessage& message, const QString& path, uint code,
                 const QVariantMap& results)
    {
        // The method reply goes out before the Response signal, so the client learns the request
        // path first.
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        QDBusMessage response = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        connection.send(response);
    }

    bool createSession(const QDBusMessage& message)
    {
        ++createCalls;
        // CreateSession's options come as argument 0, and the shortcuts are read from them. They
        // stay empty if the "shortcuts" entry is absent.
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
        sessionPath = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                          .arg(PortalRequest::senderElement(message.service()),
                               options.value(QStringLiteral("session_handle_token")).toString());
        lastShortcuts = qdbus_cast<QList<ServiceShortcut>>(options.value("shortcuts"));
        QVariantMap results{{QStringLiteral("session_handle"), sessionPath}};
        if (style == Style::atCreation)
            results.insert(QStringLiteral("shortcuts"), boundList());
        respond(message, requestPath(message, options), createCode, results);
        return true;
    }

    bool bindShortcuts(const QDBusMessage& message)
    {
        ++bindCalls;
        const QVariantList arguments = message.arguments();
        // BindShortcuts arguments: session handle, shortcuts, parent window, options.
        lastShortcuts = qdbus_cast<QList<ServiceShortcut>>(arguments.value(1));
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(3));
        respond(message, requestPath(message, options), PortalRequest::success,
                {{QStringLiteral("shortcuts"), boundList()}});
        return true;
    }

    QDBusConnection connection;
};

} // namespace lumaquill::fixtures
