#pragma once

// One call to a desktop portal method that answers through a Request object: the method
// returns at once with the request's object path, and the result comes later in that object's
// Response signal (code 0 success, 1 cancelled by the user, 2 ended otherwise).
//
// The Response can follow the method's reply immediately, before a client that subscribes
// only after the reply would be listening. So the request's path is made known in advance
// (the portal builds it from our unique bus name and the handle_token we pass) and the
// subscription stands before the call goes out. Nothing here waits: every step comes from the
// event loop.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>

namespace lumaquill {

inline constexpr const char* portalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* portalPath = "/org/freedesktop/portal/desktop";

class PortalRequest : public QObject {
    Q_OBJECT

public:
    // The Response codes of the portal API.
    enum Code : uint { success = 0, cancelled = 1, ended = 2 };

    // Calls interface.method on the portal at service with arguments followed by options (to
    // which handle_token is added). The answer goes to onResponse or onFailure, never both,
    // and never from inside this call; the request deletes itself afterwards. Without an
    // answer within timeoutMs it fails, asks the portal to close the request, and keeps
    // listening: a late answer goes to onLateResponse, so that whatever it hands over (a file)
    // can still be cleaned up.
    static PortalRequest* start(const QDBusConnection& bus, const QString& service,
                                const QString& interface, const QString& method,
                                const QVariantList& arguments, QVariantMap options, int timeoutMs,
                                QObject* parent);

    // The path element the portal makes of a unique bus name: ":1.42" → "1_42".
    static QString senderElement(const QString& uniqueName);

    std::function<void(uint code, const QVariantMap& results)> onResponse;
    // The call itself failed (its D-Bus error, in the portal's words) or no answer came.
    std::function<void(const QString& error)> onFailure;
    std::function<void(uint code, const QVariantMap& results)> onLateResponse;

private slots:
    void handleResponse(uint code, const QVariantMap& results);

private:
    PortalRequest(const QDBusConnection& bus, const QString& service, QObject* parent);
    bool listenAt(const QString& path);
    void stopListening();
    void send(const QString& interface, const QString& method, const QVariantList& arguments,
              const QVariantMap& options, int timeoutMs);
    void fail(const QString& error);
    void giveUp(int timeoutMs);

    QDBusConnection bus;
    QString service;
    QString requestPath;
    QTimer patience;
    bool answered = false;
    bool expired = false;
};

} // namespace lumaquill
