#include "platform/sway/SwayKeyGrabber.h"

#include "core/ShortcutAction.h"
#include "platform/KeyPositions.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace lumaquill {

using SwayBindings::KeyCombination;

namespace {

bool everyCommandSucceeded(const QByteArray& reply)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    if (!document.isArray() || document.array().isEmpty())
        return false;
    const QJsonArray results = document.array();
    return std::all_of(results.begin(), results.end(), [](const QJsonValue& result) {
        return result.toObject().value(QLatin1String("success")).toBool();
    });
}

// Ended by a signal (the session logging out, `kill`), the process would leave its bindings in
// sway, swallowing their keys desktop-wide until sway reloads. So the terminating signals first
// send sway the message that unbinds every held key, prepared beforehand, on a connection kept
// for it alone, wait briefly for sway to take it, and then end the process as the signal asked.
// Everything the handler does is async-signal-safe. A crash is left alone: the stale bindings
// run "nop", and the next start binds the same keys again.
namespace farewell {

constexpr std::array terminatingSignals{SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t frameCapacity = 1024;

int socket = -1;
const void* owner = nullptr;
// Two frames: the handler reads the published one while the next is written into the other.
std::array<std::array<char, frameCapacity>, 2> frames{};
std::array<std::size_t, 2> frameSizes{};
std::atomic<int> published{-1};
std::array<struct sigaction, terminatingSignals.size()> previous{};
std::array<bool, terminatingSignals.size()> installed{};

void handle(int signal)
{
    const int index = published.load(std::memory_order_acquire);
    if (index >= 0 && socket >= 0 && frameSizes[index] > 0) {
        const char* data = frames[index].data();
        std::size_t left = frameSizes[index];
        while (left > 0) {
            const ssize_t written = ::write(socket, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        // sway drops a connection that has hung up without reading what it sent: wait until
        // it answers.
        pollfd answer{socket, POLLIN, 0};
        if (left == 0 && ::poll(&answer, 1, SwayKeyGrabber::replyTimeoutMs) > 0) {
            char reply[256];
            [[maybe_unused]] const ssize_t ignored = ::read(socket, reply, sizeof reply);
        }
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
}

int connectTo(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(name.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

void install(const void* grabber, const QString& path)
{
    if (owner)
        return;
    socket = connectTo(path);
    if (socket < 0)
        return;
    owner = grabber;
    published.store(-1);
    for (std::size_t index = 0; index < terminatingSignals.size(); ++index) {
        struct sigaction action {};
        action.sa_handler = handle;
        sigemptyset(&action.sa_mask);
        ::sigaction(terminatingSignals[index], nullptr, &previous[index]);
        // A signal the process was told to ignore (nohup) stays ignored.
        installed[index] = previous[index].sa_handler == SIG_DFL;
        if (installed[index])
            ::sigaction(terminatingSignals[index], &action, nullptr);
    }
}

void uninstall(const void* grabber)
{
    if (owner != grabber)
        return;
    for (std::size_t index = 0; index < terminatingSignals.size(); ++index) {
        if (installed[index])
            ::sigaction(terminatingSignals[index], &previous[index], nullptr);
        installed[index] = false;
    }
    published.store(-1);
    ::close(socket);
    socket = -1;
    owner = nullptr;
}

void prepare(const void* grabber, const QByteArray& frame)
{
    if (owner != grabber || static_cast<std::size_t>(frame.size()) > frameCapacity)
        return;
    const int next = published.load() == 0 ? 1 : 0;
    std::memcpy(frames[next].data(), frame.constData(), static_cast<std::size_t>(frame.size()));
    frameSizes[next] = static_cast<std::size_t>(frame.size());
    published.store(next, std::memory_order_release);
}

} // namespace farewell

} // namespace

SwayKeyGrabber::SwayKeyGrabber(QObject* parent) : GlobalKeyGrabber(parent) {}

std::unique_ptr<SwayKeyGrabber> SwayKeyGrabber::connect(const QString& socketPath, QObject* parent)
{
    if (socketPath.isEmpty())
        return nullptr;
    std::unique_ptr<SwayKeyGrabber> grabber(new SwayKeyGrabber(parent));
    if (!grabber->open(socketPath))
        return nullptr;
    return grabber;
}

bool SwayKeyGrabber::open(const QString& socketPath)
{
    requests = LocalSocket::connectTo(socketPath);
    events = LocalSocket::connectTo(socketPath);
    if (!requests || !events)
        return false;
    QObject::connect(events.get(), &LocalSocket::readyRead, this, &SwayKeyGrabber::readEvents);
    // Only sway answers its version with a variant; i3's socket speaks the same frames but
    // has no run-time bindings.
    const auto version = request(SwayIpc::getVersion, QByteArray());
    if (!version)
        return false;
    const QJsonObject reply = QJsonDocument::fromJson(version->payload).object();
    if (reply.value(QLatin1String("variant")).toString() != QLatin1String("sway"))
        return false;
    configFile = reply.value(QLatin1String("loaded_config_file_name")).toString();
    // A reload drops every run-time binding: the workspace event of the reload is the cue to
    // bind ours again.
    events->write(SwayIpc::encode(SwayIpc::subscribe, R"(["binding","workspace"])"));
    farewell::install(this, socketPath);
    return true;
}

SwayKeyGrabber::~SwayKeyGrabber()
{
    farewell::uninstall(this);
    // Left behind, a binding would keep swallowing its key until sway reloads.
    if (const QString commands = releaseCommands(); !commands.isEmpty())
        run(commands);
}

QString SwayKeyGrabber::releaseCommands() const
{
    QStringList commands;
    for (const auto& [id, key] : heldKeys)
        commands << QStringLiteral("unbindcode ") + SwayBindings::bindcodeNotation(key.combination);
    return commands.join(QLatin1String("; "));
}

void SwayKeyGrabber::heldKeysChanged()
{
    const QString commands = releaseCommands();
    farewell::prepare(this, commands.isEmpty()
                                ? QByteArray()
                                : SwayIpc::encode(SwayIpc::runCommand, commands.toUtf8()));
}

QString SwayKeyGrabber::commandFor(int id)
{
    if (id >= 1 && id <= static_cast<int>(globalActions.size()))
        return QStringLiteral("nop lumaquill-") +
               rawValue(globalActions[static_cast<std::size_t>(id - 1)]);
    return QStringLiteral("nop lumaquill-%1").arg(id);
}

int SwayKeyGrabber::grab(int id, std::uint32_t keyCode, std::uint64_t modifiers)
{
    ungrab(id);
    const auto keycode = KeyPositions::x11KeycodeForKeyCode(keyCode);
    if (!keycode)
        return noSuchKey;
    const KeyCombination combination{*keycode, SwayBindings::swayModifiers(modifiers)};
    // One press can start one action only.
    for (const auto& [otherId, other] : heldKeys) {
        if (other.combination == combination)
            return alreadyBound;
    }
    HeldKey key{combination, commandFor(id)};
    if (const int status = bind(key); status != 0)
        return status;
    heldKeys.emplace(id, std::move(key));
    heldKeysChanged();
    return 0;
}

int SwayKeyGrabber::bind(const HeldKey& key)
{
    const std::optional<bool> bound = isBoundInConfig(key.combination);
    if (!bound)
        return notDone;
    if (*bound)
        return alreadyBound;
    if (!run(QStringLiteral("bindcode --no-repeat %1 %2")
                 .arg(SwayBindings::bindcodeNotation(key.combination), key.command)))
        return notDone;
    return 0;
}

void SwayKeyGrabber::ungrab(int id)
{
    const auto held = heldKeys.find(id);
    if (held == heldKeys.end())
        return;
    // The request goes out before anything else happens: a window opened next gets the key
    // only once sway has dropped the binding.
    run(QStringLiteral("unbindcode ") + SwayBindings::bindcodeNotation(held->second.combination));
    heldKeys.erase(held);
    heldKeysChanged();
}

// One command for all of them: each request waits for sway's answer, and a sway busy drawing
// its outputs answers a frame later.
void SwayKeyGrabber::ungrabAll(const std::vector<int>& ids)
{
    QStringList commands;
    for (const int id : ids) {
        const auto held = heldKeys.find(id);
        if (held == heldKeys.end())
            continue;
        commands << QStringLiteral("unbindcode ") +
                        SwayBindings::bindcodeNotation(held->second.combination);
        heldKeys.erase(held);
    }
    if (commands.isEmpty())
        return;
    run(commands.join(QLatin1String("; ")));
    heldKeysChanged();
}

std::optional<SwayIpc::Message> SwayKeyGrabber::request(std::uint32_t type,
                                                        const QByteArray& payload)
{
    if (!requests || !requests->isConnected() || !requests->write(SwayIpc::encode(type, payload)))
        return std::nullopt;
    const QDeadlineTimer deadline(replyTimeoutMs);
    for (;;) {
        if (auto message = replyDecoder.next())
            return message;
        if (replyDecoder.failed())
            break;
        if (requests->bytesAvailable() == 0 && !requests->waitForReadyRead(static_cast<int>(
                                                   std::max<qint64>(deadline.remainingTime(), 0))))
            break;
        replyDecoder.feed(requests->readAll());
    }
    // A reply arriving after the bound would be taken for the next request's.
    requests->abort();
    return std::nullopt;
}

bool SwayKeyGrabber::run(const QString& commands)
{
    const auto reply = request(SwayIpc::runCommand, commands.toUtf8());
    return reply && everyCommandSucceeded(reply->payload);
}

std::optional<bool> SwayKeyGrabber::isBoundInConfig(const KeyCombination& combination)
{
    const auto reply = request(SwayIpc::getConfig, QByteArray());
    if (!reply)
        return std::nullopt;
    if (!configKeys || reply->payload != configReply) {
        const QString text = QJsonDocument::fromJson(reply->payload)
                                 .object()
                                 .value(QLatin1String("config"))
                                 .toString();
        configKeys = SwayBindings::BoundKeys::resolve(SwayBindings::parseConfig(text, configFile));
        if (!configKeys)
            return std::nullopt;
        configReply = reply->payload;
    }
    return configKeys->binds(combination);
}

void SwayKeyGrabber::readEvents()
{
    eventDecoder.feed(events->readAll());
    while (auto message = eventDecoder.next())
        handleEvent(*message);
    if (eventDecoder.failed())
        events->abort();
}

void SwayKeyGrabber::handleEvent(const SwayIpc::Message& event)
{
    const QJsonObject payload = QJsonDocument::fromJson(event.payload).object();
    if (event.type == SwayIpc::workspaceEvent) {
        if (payload.value(QLatin1String("change")).toString() == QLatin1String("reload"))
            rebindAfterReload();
        return;
    }
    if (event.type != SwayIpc::bindingEvent ||
        payload.value(QLatin1String("change")).toString() != QLatin1String("run"))
        return;
    const QJsonObject binding = payload.value(QLatin1String("binding")).toObject();
    const QString command = binding.value(QLatin1String("command")).toString();
    // Another copy of the program (one runs per runtime folder, and several may share one
    // sway) binds the same commands to its own keys: a press is ours only on our key.
    const int pressedCode = binding.value(QLatin1String("input_code")).toInt();
    for (const auto& [id, key] : heldKeys) {
        if (key.command == command &&
            (pressedCode == 0 || std::uint32_t(pressedCode) == key.combination.x11Keycode)) {
            emit activated(id);
            return;
        }
    }
}

void SwayKeyGrabber::rebindAfterReload()
{
    // sway has read its config anew: what it binds now may be what we held.
    configKeys.reset();
    std::vector<std::pair<int, int>> lost;
    for (const auto& [id, key] : heldKeys) {
        if (const int status = bind(key); status != 0)
            lost.emplace_back(id, status);
    }
    for (const auto& [id, status] : lost)
        heldKeys.erase(id);
    heldKeysChanged();
    for (const auto& [id, status] : lost)
        emit answered(id, QString::number(status));
}

} // namespace lumaquill
