#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <vector>

namespace lumaquill {

// The desktop's notifications (org.freedesktop.Notifications on the session bus). Where no
// notification service runs, or the bus itself is missing, a notification is silently dropped:
// it only repeats what the user can see elsewhere.
class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    struct Action {
        QString key;
        QString label;
    };

    explicit DesktopNotifications(QObject* parent = nullptr);

    // Sends a notification without waiting for the service. onAction is called with the key of
    // the action the user chose on it (at most once); nothing is called when it is dismissed.
    void notify(const QString& summary, const QString& body, const std::vector<Action>& actions,
                std::function<void(const QString& key)> onAction = {});

private slots:
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);

private:
    bool listening = false;
    // Only our own notifications: the service signals every client's to everyone.
    std::map<uint, std::function<void(const QString&)>> open;
};

} // namespace lumaquill
