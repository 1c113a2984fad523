#pragma once

#include "core/Shortcut.h"
#include "platform/GlobalKeyGrabber.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>

#include <map>
#include <optional>

namespace lumaquill {

// System-wide keys through the desktop portal's GlobalShortcuts interface (KDE Plasma,
// GNOME 48 and later, Hyprland). The desktop owns the keys: the application names its
// actions with preferred triggers, and the desktop binds them, binds others, or none, and
// may let the user change them at any time. So grab() accepts at once and the desktop's
// decision follows through answered().
//
// A portal session holds one set of shortcuts; changing the set means a new session. Keys
// are let go by closing the session, which is what the capture editor and the settings window
// need (the desktop would otherwise swallow their presses). Grabs and releases within one
// turn of the event loop are gathered into one change, so the settings window's trial
// registration followed at once by a release never reaches the desktop.
class PortalKeyGrabber final : public GlobalKeyGrabber {
    Q_OBJECT

public:
    // Desktop sessions answer in well under a second; a confirmation dialogue of the desktop
    // may take the user longer.
    static constexpr int defaultTimeoutMs = 60000;

    explicit PortalKeyGrabber(QDBusConnection bus = QDBusConnection::sessionBus(),
                              int timeoutMs = defaultTimeoutMs,
                              QString service = QStringLiteral("org.freedesktop.portal.Desktop"),
                              QObject* parent = nullptr);
    ~PortalKeyGrabber() override;

    void describe(int id, const QString& name, const QString& description) override;
    int grab(int id, std::uint32_t keyCode, std::uint64_t modifiers) override;
    void ungrab(int id) override;

private slots:
    void handleActivated(const QDBusMessage& message);
    void handleShortcutsChanged(const QDBusMessage& message);

private:
    enum class Availability { unknown, available, absent };

    struct Binding {
        Shortcut shortcut;
        // Empty when the key has no name in the portal's notation.
        QString trigger;
    };

    void checkAvailability();
    void scheduleSync();
    void sync();
    void closeSession();
    void createSession();
    void sessionCreated(const QVariantMap& results);
    void bindShortcuts();
    void judge(const QVariant& shortcuts);
    void refuseAll(const QString& refusal);
    void answer(int id, const QString& refusal);
    QVariant shortcutList() const;
    QString nameOf(int id) const;
    std::optional<int> idOf(const QString& name) const;

    QDBusConnection bus;
    int timeoutMs;
    QString service;
    Availability availability = Availability::unknown;
    std::map<int, std::pair<QString, QString>> descriptions;
    // What grab() was asked for and not released.
    std::map<int, Binding> held;
    // What the open session (if any) was made with, and the desktop's decision per id.
    QString sessionPath;
    std::map<int, Binding> sessionBindings;
    std::map<int, QString> decisions;
    bool syncScheduled = false;
    bool sessionPending = false;
    // The parent of portal requests in flight: they go with the grabber.
    QObject requests;
};

} // namespace lumaquill
