/*
 * Sends each Notify call without blocking and, once the service returns an id, maps that id to the
 * caller's onAction. The ActionInvoked signal takes the handler out of the map and then calls it;
 * NotificationClosed drops it without calling it. The two signals are connected once, on the first
 * notify that finds a session bus, and the map is the only state shared between sending and the
 * signal slots.
 */
#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

namespace lumaquill {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString applicationName = QStringLiteral("Lumaquill");
const QString applicationId = QStringLiteral("org.lumaquill.Lumaquill");
// The service's own default time before a notification goes away.
constexpr int defaultTimeout = -1;

} // namespace

DesktopNotifications::DesktopNotifications(QObject* parent) : QObject(parent) {}

void DesktopNotifications::notify(const QString& summary, const QString& body,
                                  const std::vector<Action>& actions,
                                  std::function<void(const QString&)> onAction)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no session bus nothing is sent and onAction is never called.
    if (!bus.isConnected())
        return;
    // Done once per object, and only after a bus is found.
    if (!listening) {
        // Signals from whoever owns the service's name, so another client cannot fake them.
        bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
        bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(notificationClosed(uint, uint)));
        listening = true;
    }

    QStringList actionList;
    for (const Action& action : actions)
        actionList << action.key << action.label;
    const QVariantMap hints{{QStringLiteral("desktop-entry"), applicationId}};
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // The arguments follow the Notify signature: replaces id 0 asks for a new notification, the
    // action list is flat key, label pairs, and -1 leaves the timeout to the service.
    call << applicationName << uint(0) << applicationId << summary << body << actionList << hints
         << defaultTimeout;

    // The reply comes later. Only then is the id known, so the handler is stored here and not
    // before the call.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, onAction = std::move(onAction)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                // No service, or one that refused: the notification is simply not shown.
                if (reply.isError() || reply.value() == 0)
                    return;
                // Without a handler nothing is stored, and signals for this id are ignored like
                // those of other clients.
                if (onAction)
                    open[reply.value()] = onAction;
            });
}

void DesktopNotifications::actionInvoked(uint id, const QString& key)
{
    // Ids not in the map belong to other clients or have already been handled or closed.
    const auto found = open.find(id);
    if (found == open.end())
        return;
    // Taken out first: what the action does may send another notification.
    const auto handler = std::move(found->second);
    open.erase(found);
    handler(key);
}

void DesktopNotifications::notificationClosed(uint id, uint)
{
    // A dismissed notification drops its handler without calling it. An unknown id erases nothing.
    open.erase(id);
}

} // namespace lumaquill
