/*
 * Drives one portal call through its life: start builds the Request object path from the
 * connection's unique name and a fresh handle_token, subscribes to that path's Response signal,
 * and only then sends the method call and arms the timer. If the call's reply names a different
 * path, the subscription moves there. handleResponse and fail each end the request through the
 * answered flag: they stop the timer, unsubscribe and schedule deletion. giveUp sets expired
 * instead, reports failure and sends Close, but keeps listening, so a late Response reaches
 * onLateResponse before the object deletes itself.
 */
#include "platform/portal/PortalRequest.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>
#include <QRandomGenerator>

namespace lumaquill {

namespace {

// The interface of the per-call Request object; both the Response subscription and the Close call
// use it.
constexpr const char* requestInterface = "org.freedesktop.portal.Request";

// Unique per call within this process, and not guessable from outside it.
QString newToken()
{
    // Shared by every request in the process and incremented before use, so the third call's token
    // is lumaquill_3_ followed by eight zero-padded hex digits of a random 32-bit value.
    static quint64 counter = 0;
    return QStringLiteral("lumaquill_%1_%2")
        .arg(++counter)
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

} // namespace

PortalRequest::PortalRequest(const QDBusConnection& bus, const QString& service, QObject* parent)
    : QObject(parent), bus(bus), service(service)
{
    // Single-shot, so the timeout fires at most once per request.
    patience.setSingleShot(true);
}

// Only one leading colon is dropped and every dot becomes an underscore: ":1.1003" becomes
// "1_1003".
QString PortalRequest::senderElement(const QString& uniqueName)
{
    QString element = uniqueName;
    if (element.startsWith(QLatin1Char(':')))
        element.remove(0, 1);
    return element.replace(QLatin1Char('.'), QLatin1Char('_'));
}

PortalRequest* PortalRequest::start(const QDBusConnection& bus, const QString& service,
                                    const QString& interface, const QString& method,
                                    const QVariantList& arguments, QVariantMap options,
                                    int timeoutMs, QObject* parent)
{
    // The object exists before any check, so the caller always gets something to attach callbacks
    // to.
    auto* request = new PortalRequest(bus, service, parent);
    const QString token = newToken();
    // options arrives by value, so adding the token leaves the caller's map untouched.
    options.insert(QStringLiteral("handle_token"), token);
    const QString path =
        QStringLiteral("%1/request/%2/%3")
            .arg(QLatin1String(portalPath), senderElement(bus.baseService()), token);
    if (!bus.isConnected() || !request->listenAt(path)) {
        const QString reason =
            bus.isConnected() ? bus.lastError().message() : QStringLiteral("没有连接到会话总线");
        // Reported from the event loop, like every other answer.
        QMetaObject::invokeMethod(
            request, [request, reason] { request->fail(reason); }, Qt::QueuedConnection);
        return request;
    }
    request->send(interface, method, arguments, options, timeoutMs);
    return request;
}

bool PortalRequest::listenAt(const QString& path)
{
    // Recorded before connecting, so stopListening and giveUp's Close address this path from now
    // on.
    requestPath = path;
    // Only the portal's own messages count: the well-known name stands for its current owner.
    return bus.connect(service, path, QLatin1String(requestInterface), QStringLiteral("Response"),
                       this, SLOT(handleResponse(uint, QVariantMap)));
}

void PortalRequest::stopListening()
{
    // No path means no subscription, which makes repeated calls harmless.
    if (requestPath.isEmpty())
        return;
    bus.disconnect(service, requestPath, QLatin1String(requestInterface),
                   QStringLiteral("Response"), this, SLOT(handleResponse(uint, QVariantMap)));
    requestPath.clear();
}

void PortalRequest::send(const QString& interface, const QString& method,
                         const QVariantList& arguments, const QVariantMap& options, int timeoutMs)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QLatin1String(portalPath), interface, method);
    // options go last, as the method's final argument.
    call.setArguments(QVariantList(arguments) << options);
    // Parented to this request, so an unfinished watcher is deleted along with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                // Once answered or timed out, the reply has nothing left to decide.
                if (answered || expired)
                    return;
                if (reply.isError()) {
                    fail(reply.error().message());
                    return;
                }
                // Portals before version 0.9 chose the path themselves; follow theirs.
                const QString handle = reply.value().path();
                // The subscription moves only when the portal reports a non-empty path other than
                // ours; an identical path changes nothing.
                if (!handle.isEmpty() && handle != requestPath) {
                    stopListening();
                    if (!listenAt(handle))
                        fail(bus.lastError().message());
                }
            });
    connect(&patience, &QTimer::timeout, this, [this, timeoutMs] { giveUp(timeoutMs); });
    // The timer starts only after the call has gone out, and the request calls send once at most.
    patience.start(timeoutMs);
}

void PortalRequest::handleResponse(uint code, const QVariantMap& results)
{
    if (answered)
        return;
    answered = true;
    patience.stop();
    stopListening();
    // onFailure has already reported the timeout, so a late answer goes only to onLateResponse.
    if (expired) {
        if (onLateResponse)
            onLateResponse(code, results);
    } else if (onResponse) {
        onResponse(code, results);
    }
    // Deferred, because this runs inside the object's own slot.
    deleteLater();
}

void PortalRequest::fail(const QString& error)
{
    if (answered)
        return;
    answered = true;
    patience.stop();
    stopListening();
    if (onFailure)
        onFailure(error);
    deleteLater();
}

void PortalRequest::giveUp(int timeoutMs)
{
    if (answered || expired)
        return;
    // answered stays false, so the subscription remains and a later Response still ends the
    // request.
    expired = true;
    // The portal may still be showing a dialogue for it; Close takes it away.
    if (!requestPath.isEmpty()) {
        bus.send(QDBusMessage::createMethodCall(
            service, requestPath, QLatin1String(requestInterface), QStringLiteral("Close")));
    }
    // The seconds are printed with up to three significant digits: 60000 ms gives "60", 1500 ms
    // gives "1.5".
    if (onFailure)
        onFailure(
            QStringLiteral("桌面门户在 %1 秒内没有回应。").arg(timeoutMs / 1000.0, 0, 'g', 3));
}

} // namespace lumaquill
