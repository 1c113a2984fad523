/*
 * Holds system-wide shortcuts through the portal's D-Bus GlobalShortcuts interface. grab and
 * ungrab only change held and queue a sync. sync compares what is wanted with the open session's
 * bindings and, when they differ, closes that session and creates a new one carrying the shortcut
 * list. If CreateSession's reply lists no shortcuts, BindShortcuts follows. judge compares the
 * desktop's list with what was asked and reports each id through answered(). Activated signals
 * from the session are mapped back to ids by name. sessionPending keeps a second sync from
 * starting while a request is in flight.
 */
#include "platform/portal/PortalKeyGrabber.h"

#include "platform/portal/PortalRequest.h"
#include "platform/portal/ShortcutTrigger.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QList>
#include <QMetaObject>

#include <algorithm>

namespace {

// One entry of the portal's a(sa{sv}) shortcut lists: the shortcut's name and its properties
// ("description", "preferred_trigger"; the desktop answers with "trigger_description").
struct PortalShortcut {
    QString name;
    QVariantMap properties;
};

// The begin and end calls make each entry a D-Bus struct (sa{sv}) inside the a(sa{sv}) list.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.name << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Reads the fields in the order operator<< writes them.
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.name >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// Lets QVariant hold PortalShortcut, which qDBusRegisterMetaType and QVariant::fromValue need.
Q_DECLARE_METATYPE(PortalShortcut)

namespace lumaquill {

namespace {

constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
// The same token in every run: desktops key what the user changed to the session's name.
constexpr const char* sessionToken = "lumaquill";

// Replies may carry a handle as an object path or as a plain string; both become the path text.
QString objectPath(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

void registerTypes()
{
    // The static is initialised once, so registration happens once per process however many
    // grabbers exist.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    static_cast<void>(registered);
}

} // namespace

PortalKeyGrabber::PortalKeyGrabber(QDBusConnection bus, int timeoutMs, QString service,
                                   QObject* parent)
    : GlobalKeyGrabber(parent), bus(std::move(bus)), timeoutMs(timeoutMs),
      service(std::move(service))
{
    registerTypes();
    // These subscribe to the signals of every session of the service; the handlers filter by
    // sessionPath.
    this->bus.connect(this->service, QLatin1String(portalPath), QLatin1String(shortcutsInterface),
                      QStringLiteral("Activated"), this, SLOT(handleActivated(QDBusMessage)));
    this->bus.connect(this->service, QLatin1String(portalPath), QLatin1String(shortcutsInterface),
                      QStringLiteral("ShortcutsChanged"), this,
                      SLOT(handleShortcutsChanged(QDBusMessage)));
    // availability stays unknown until the reply, and sync does nothing until then.
    checkAvailability();
}

PortalKeyGrabber::~PortalKeyGrabber()
{
    closeSession();
}

// Whether the portal exports the interface at all, asked once at start without waiting: a
// portal still starting up must not hold up the application's own start.
void PortalKeyGrabber::checkAvailability()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, QLatin1String(portalPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get.setArguments({QLatin1String(shortcutsInterface), QStringLiteral("version")});
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                // Any error, a timeout included, counts as absent.
                availability = finished->isError() ? Availability::absent : Availability::available;
                // Grabs made before the answer are synced now.
                scheduleSync();
            });
}

void PortalKeyGrabber::describe(int id, const QString& name, const QString& description)
{
    // A later call overwrites; the new name and description reach the desktop only with the next
    // session.
    descriptions[id] = {name, description};
}

int PortalKeyGrabber::grab(int id, std::uint32_t keyCode, std::uint64_t modifiers)
{
    const Shortcut shortcut(keyCode, modifiers);
    // The trigger is empty when the key has no name in the portal's notation; sync refuses such
    // keys.
    held[id] = Binding{shortcut, ShortcutTrigger::preferredTrigger(shortcut).value_or(QString())};
    scheduleSync();
    // Returns at once; the desktop's decision comes later through answered().
    return 0;
}

void PortalKeyGrabber::ungrab(int id)
{
    // Releasing an id that is not held schedules nothing.
    if (held.erase(id) > 0)
        scheduleSync();
}

void PortalKeyGrabber::scheduleSync()
{
    // Gathers every change made in one turn into one sync. For example, grab(1) then ungrab(1)
    // leaves held as it was, so the sync finds nothing to change.
    if (syncScheduled)
        return;
    syncScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before sync runs, so a scheduleSync made during it queues a fresh run.
            syncScheduled = false;
            sync();
        },
        Qt::QueuedConnection);
}

// Brings the desktop in line with what is held now.
void PortalKeyGrabber::sync()
{
    if (availability == Availability::unknown || sessionPending)
        return; // Called again once the answer is in.
    std::map<int, Binding> wanted;
    for (const auto& [id, binding] : held) {
        // Keys the portal cannot name are refused here and never sent.
        if (binding.trigger.isEmpty())
            answer(id, QStringLiteral("桌面快捷键无法表示这个按键"));
        else
            wanted.emplace(id, binding);
    }
    if (availability == Availability::absent) {
        for (const auto& entry : wanted)
            answer(entry.first,
                   QStringLiteral("这个桌面不提供全局快捷键门户，请在桌面的快捷键设置中绑定 "
                                  "lumaquill --capture 等命令"));
        return;
    }
    // Only ids and shortcuts count, so a changed description alone opens no new session. Both maps
    // are ordered by id, so comparing them element by element is enough.
    const bool same = wanted.size() == sessionBindings.size() &&
                      std::equal(wanted.begin(), wanted.end(), sessionBindings.begin(),
                                 [](const auto& left, const auto& right) {
                                     return left.first == right.first &&
                                            left.second.shortcut == right.second.shortcut;
                                 });
    if (same) {
        // Asked for again (after a capture, say): the desktop's decision still stands.
        for (const auto& [id, refusal] : decisions)
            answer(id, refusal);
        return;
    }
    // Clears the old decisions too; the new session's decisions come through judge or refuseAll.
    closeSession();
    sessionBindings = wanted;
    // With nothing wanted, no session stays open, and the desktop lets go of every key.
    if (!sessionBindings.empty())
        createSession();
}

void PortalKeyGrabber::closeSession()
{
    if (!sessionPath.isEmpty()) {
        // Sent without waiting for a reply.
        bus.send(QDBusMessage::createMethodCall(service, sessionPath,
                                                QStringLiteral("org.freedesktop.portal.Session"),
                                                QStringLiteral("Close")));
    }
    sessionPath.clear();
    sessionBindings.clear();
    decisions.clear();
}

// The shortcuts go along with the session: some desktops (KDE Plasma 5.27) bind them only
// from there and ignore BindShortcuts; the others bind them through BindShortcuts after it.
void PortalKeyGrabber::createSession()
{
    // Keeps sync and handleShortcutsChanged out until the response or the failure arrives.
    sessionPending = true;
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), QLatin1String(sessionToken));
    // shortcutList reads sessionBindings, so these must be set first, as sync does.
    options.insert(QStringLiteral("shortcuts"), shortcutList());
    PortalRequest* request =
        PortalRequest::start(bus, service, QLatin1String(shortcutsInterface),
                             QStringLiteral("CreateSession"), {}, options, timeoutMs, &requests);
    // A cancelled request and any other failure code give different refusals.
    request->onResponse = [this](uint code, const QVariantMap& results) {
        if (code == PortalRequest::success) {
            sessionCreated(results);
            return;
        }
        refuseAll(code == PortalRequest::cancelled ? QStringLiteral("快捷键的登记被取消")
                                                   : QStringLiteral("桌面拒绝了快捷键的登记"));
    };
    // A transport error's text becomes the refusal.
    request->onFailure = [this](const QString& error) { refuseAll(error); };
}

void PortalKeyGrabber::sessionCreated(const QVariantMap& results)
{
    sessionPath = objectPath(results.value(QStringLiteral("session_handle")));
    if (sessionPath.isEmpty()) {
        refuseAll(QStringLiteral("桌面没有建立快捷键会话"));
        return;
    }
    // A list in the reply means the desktop bound the shortcuts when it created the session;
    // otherwise they are bound through BindShortcuts.
    const QVariant bound = results.value(QStringLiteral("shortcuts"));
    if (bound.isValid()) {
        sessionPending = false;
        judge(bound);
        // Grabs and releases made while the session was pending are compared now.
        scheduleSync();
        return;
    }
    bindShortcuts();
}

void PortalKeyGrabber::bindShortcuts()
{
    PortalRequest* request = PortalRequest::start(
        bus, service, QLatin1String(shortcutsInterface), QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(sessionPath)), shortcutList(), QString()}, {},
        timeoutMs, &requests);
    request->onResponse = [this](uint code, const QVariantMap& results) {
        if (code != PortalRequest::success) {
            refuseAll(code == PortalRequest::cancelled ? QStringLiteral("快捷键的登记被取消")
                                                       : QStringLiteral("桌面拒绝了快捷键的登记"));
            return;
        }
        sessionPending = false;
        judge(results.value(QStringLiteral("shortcuts")));
        scheduleSync();
    };
    request->onFailure = [this](const QString& error) { refuseAll(error); };
}

// The desktop's list of what it bound, against what was asked for. A desktop that lists
// nothing is taken at its word that everything was bound as asked.
void PortalKeyGrabber::judge(const QVariant& shortcuts)
{
    std::map<QString, QVariantMap> bound;
    // When there is no list, every refusal stays empty, so every key counts as bound.
    const bool listed = shortcuts.isValid();
    if (listed) {
        for (const PortalShortcut& entry : qdbus_cast<QList<PortalShortcut>>(shortcuts))
            bound[entry.name] = entry.properties;
    }
    for (const auto& [id, binding] : sessionBindings) {
        QString refusal;
        const auto found = bound.find(nameOf(id));
        if (listed && found == bound.end()) {
            refusal = QStringLiteral("桌面没有登记这个快捷键");
        } else if (listed) {
            const QString trigger =
                found->second.value(QStringLiteral("trigger_description")).toString();
            // A blank trigger means no key was assigned. A trigger that names other keys than
            // those asked for is refused, and the refusal quotes the desktop's trigger.
            if (trigger.trimmed().isEmpty())
                refusal = QStringLiteral("桌面没有为它分配按键");
            else if (!ShortcutTrigger::describesSameKeys(trigger, binding.shortcut))
                refusal = QStringLiteral("桌面改用 %1").arg(trigger);
        }
        // Stored so that sync can replay the decision when the same set is asked for again.
        decisions[id] = refusal;
        answer(id, refusal);
    }
}

void PortalKeyGrabber::refuseAll(const QString& refusal)
{
    // Cleared so that later syncs run again.
    sessionPending = false;
    // sessionBindings is kept, so the next sync finds the same set and replays these refusals
    // instead of asking again.
    for (const auto& entry : sessionBindings) {
        decisions[entry.first] = refusal;
        answer(entry.first, refusal);
    }
    // The session, if one was made, is of no use; what was asked for stays remembered, so that
    // the same request is not put to the desktop again until something changes.
    if (!sessionPath.isEmpty()) {
        bus.send(QDBusMessage::createMethodCall(service, sessionPath,
                                                QStringLiteral("org.freedesktop.portal.Session"),
                                                QStringLiteral("Close")));
        sessionPath.clear();
    }
    scheduleSync();
}

void PortalKeyGrabber::answer(int id, const QString& refusal)
{
    // Only for keys still asked for: a decision on a released key concerns nobody.
    if (held.count(id) > 0)
        emit answered(id, refusal);
}

void PortalKeyGrabber::handleActivated(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    // The first argument is the session handle and the second the shortcut's name; signals from
    // other sessions, or with too few arguments, are ignored.
    if (arguments.size() < 2 || sessionPath.isEmpty() || objectPath(arguments.at(0)) != sessionPath)
        return;
    const std::optional<int> id = idOf(arguments.at(1).toString());
    if (id && held.count(*id) > 0)
        emit activated(*id);
}

void PortalKeyGrabber::handleShortcutsChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    // Ignored while a session is pending, because the reply to that request is judged instead.
    if (arguments.size() < 2 || sessionPath.isEmpty() || sessionPending ||
        objectPath(arguments.at(0)) != sessionPath)
        return;
    // The user changed the keys in the desktop, so each held key is judged and answered again.
    judge(arguments.at(1));
}

QVariant PortalKeyGrabber::shortcutList() const
{
    QList<PortalShortcut> list;
    for (const auto& [id, binding] : sessionBindings) {
        const auto described = descriptions.find(id);
        // With no description given, the shortcut's name serves as its description.
        const QString description =
            described != descriptions.end() ? described->second.second : nameOf(id);
        list.append(PortalShortcut{nameOf(id),
                                   {{QStringLiteral("description"), description},
                                    {QStringLiteral("preferred_trigger"), binding.trigger}}});
    }
    return QVariant::fromValue(list);
}

QString PortalKeyGrabber::nameOf(int id) const
{
    const auto described = descriptions.find(id);
    if (described != descriptions.end() && !described->second.first.isEmpty())
        return described->second.first;
    // The fallback name, for example "shortcut3" for id 3.
    return QStringLiteral("shortcut%1").arg(id);
}

std::optional<int> PortalKeyGrabber::idOf(const QString& name) const
{
    // Searches only held keys, in id order, so released ids never match, and the lowest id wins
    // when two share a name.
    for (const auto& entry : held) {
        if (nameOf(entry.first) == name)
            return entry.first;
    }
    return std::nullopt;
}

} // namespace lumaquill
