/*
 * Keeps a private Wayland connection whose registry listener records every global and binds each
 * wl_output as it is announced, with an xdg-output description added for its logical place and
 * size once the manager is bound. open connects and setUp does two blocking round trips, then
 * hands the socket to Qt notifiers: readEvents dispatches incoming events, and flush sends
 * buffered requests, arming the write notifier only while the socket is full. sync queues a
 * callback whose handler removes it from the list before running the caller's function. Failures
 * end in brokenReason being set once, both notifiers dropped and broken emitted, after which every
 * entry point returns early.
 */
#include "platform/wayland/WaylandConnection.h"

#include "xdg-output-unstable-v1-client-protocol.h"

#include <QScreen>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumaquill {

namespace {

// The newest versions whose events the listeners below handle.
constexpr std::uint32_t outputVersion = 4;
constexpr std::uint32_t xdgOutputManagerVersion = 3;

// The text for an errno value, decoded from the local 8-bit encoding.
QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

// One pending wl_display_sync, owned by syncCalls; owner lets the static handler find that list
// and erase the entry.
struct WaylandConnection::SyncCall {
    WaylandConnection* owner = nullptr;
    wl_callback* callback = nullptr;
    std::function<void()> done;
};

// Static C callbacks: data is the WaylandConnection for the registry, the Output for wl_output and
// xdg-output events, and the SyncCall for callbacks.
struct WaylandConnection::Events {
    static void global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                       std::uint32_t version)
    {
        static_cast<WaylandConnection*>(data)->addGlobal(name, interface, version);
    }

    static void globalRemove(void* data, wl_registry*, std::uint32_t name)
    {
        static_cast<WaylandConnection*>(data)->removeGlobal(name);
    }

    static void geometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t, std::int32_t, const char*, const char*,
                         std::int32_t transform)
    {
        // The other geometry fields are ignored; only the transform is kept, as sent.
        static_cast<Output*>(data)->transform = transform;
    }

    static void mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                     std::int32_t height, std::int32_t)
    {
        // Only the current mode counts: after a current 1920×1080 a listed 1280×720 without the
        // flag leaves pixelSize at 1920×1080.
        if (flags & WL_OUTPUT_MODE_CURRENT)
            static_cast<Output*>(data)->pixelSize = QSize(width, height);
    }

    // Fields are stored as each event arrives rather than applied together at done.
    static void done(void*, wl_output*) {}

    static void scale(void* data, wl_output*, std::int32_t factor)
    {
        static_cast<Output*>(data)->scale = factor;
    }

    static void name(void* data, wl_output*, const char* name)
    {
        static_cast<Output*>(data)->name = QString::fromUtf8(name);
    }

    static void description(void*, wl_output*, const char*) {}

    static void logicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y)
    {
        static_cast<Output*>(data)->logicalPosition = QPoint(x, y);
    }

    static void logicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height)
    {
        static_cast<Output*>(data)->logicalSize = QSize(width, height);
    }

    static void xdgDone(void*, zxdg_output_v1*) {}

    static void xdgName(void* data, zxdg_output_v1*, const char* name)
    {
        // wl_output's own name, where it has one, is the same.
        Output* output = static_cast<Output*>(data);
        if (output->name.isEmpty())
            output->name = QString::fromUtf8(name);
    }

    static void xdgDescription(void*, zxdg_output_v1*, const char*) {}

    static void syncDone(void* data, wl_callback*, std::uint32_t)
    {
        auto* call = static_cast<SyncCall*>(data);
        auto& calls = call->owner->syncCalls;
        // A callback whose call is no longer listed is ignored.
        const auto found = std::find_if(calls.begin(), calls.end(),
                                        [call](const auto& entry) { return entry.get() == call; });
        if (found == calls.end())
            return;
        // Off the list before the call: done may ask for another round.
        std::function<void()> done = std::move(call->done);
        // erase frees the SyncCall, so call is not touched after it, which is why done was moved
        // out first.
        wl_callback_destroy(call->callback);
        calls.erase(found);
        if (done)
            done();
    }

    // Each table's entries follow the order of its protocol's events.
    static constexpr wl_registry_listener registry{global, globalRemove};
    static constexpr wl_output_listener output{geometry, mode, done, scale, name, description};
    static constexpr zxdg_output_v1_listener xdgOutput{logicalPosition, logicalSize, xdgDone,
                                                       xdgName, xdgDescription};
    static constexpr wl_callback_listener sync{syncDone};
};

WaylandConnection::WaylandConnection(wl_display* display) : connection(display) {}

WaylandConnection::~WaylandConnection()
{
    // The notifiers watch the socket that disconnecting closes.
    readable.reset();
    writable.reset();
    // Every proxy goes before wl_display_disconnect, which must come last.
    for (const auto& call : syncCalls)
        wl_callback_destroy(call->callback);
    syncCalls.clear();
    for (const auto& output : outputList) {
        if (output->xdgOutput)
            zxdg_output_v1_destroy(output->xdgOutput);
        // wl_output.release exists only from that version on; an older bound output can only be
        // destroyed on the client side.
        if (output->version >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(output->output);
        else
            wl_output_destroy(output->output);
    }
    outputList.clear();
    if (xdgOutputManager)
        zxdg_output_manager_v1_destroy(xdgOutputManager);
    if (registry)
        wl_registry_destroy(registry);
    if (connection)
        wl_display_disconnect(connection);
}

std::unique_ptr<WaylandConnection> WaylandConnection::open(QString* error)
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        // Saved at once, before the string calls below can change errno.
        const int code = errno;
        if (error)
            *error = QStringLiteral("无法连接到 Wayland 混成器（WAYLAND_DISPLAY=%1）：%2")
                         .arg(qEnvironmentVariable("WAYLAND_DISPLAY"), systemError(code));
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it; when setUp fails, this pointer's
    // destruction disconnects.
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
    if (!connection->setUp(error))
        return nullptr;
    return connection;
}

bool WaylandConnection::setUp(QString* error)
{
    // During the first round trip addGlobal binds each output, but describeOutput is skipped
    // because xdgOutputManager is still null.
    registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &Events::registry, this);
    // First the globals (the outputs are bound as they come), then what the outputs and their
    // xdg-output descriptions say about themselves.
    if (wl_display_roundtrip(connection) >= 0) {
        xdgOutputManager = static_cast<zxdg_output_manager_v1*>(
            bind(zxdg_output_manager_v1_interface, xdgOutputManagerVersion));
        for (const auto& output : outputList)
            describeOutput(*output);
    }
    // This round trip brings the outputs' own events and their xdg-output descriptions.
    if (wl_display_roundtrip(connection) < 0) {
        checkError();
        if (error)
            *error = brokenReason;
        return false;
    }

    // Both notifiers watch the one socket; the write side stays off until flush meets a full
    // socket, since a writable socket would otherwise wake the loop continually.
    const int socket = wl_display_get_fd(connection);
    readable = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    connect(readable.get(), &QSocketNotifier::activated, this, &WaylandConnection::readEvents);
    writable = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
    writable->setEnabled(false);
    connect(writable.get(), &QSocketNotifier::activated, this, &WaylandConnection::flush);
    return true;
}

std::optional<WaylandConnection::Global> WaylandConnection::global(const char* interface) const
{
    // Compared as Latin-1 text; with several globals of one interface, such as several wl_output,
    // the first recorded wins.
    const QString wanted = QString::fromLatin1(interface);
    for (const Global& entry : globals) {
        if (entry.interface == wanted)
            return entry;
    }
    return std::nullopt;
}

void* WaylandConnection::bind(const wl_interface& interface, std::uint32_t maxVersion,
                              std::uint32_t* boundVersion)
{
    const std::optional<Global> found = global(interface.name);
    if (!found)
        return nullptr;
    // Example: a global offered at version 5 with maxVersion 3 is bound at 3.
    const std::uint32_t version = std::min(found->version, maxVersion);
    if (boundVersion)
        *boundVersion = version;
    return wl_registry_bind(registry, found->name, &interface, version);
}

WaylandConnection::Output* WaylandConnection::outputFor(const QScreen* screen) const
{
    if (!screen)
        return nullptr;
    // A screen with an empty name never matches by name.
    const QString name = screen->name();
    for (const auto& output : outputList) {
        if (!name.isEmpty() && output->name == name)
            return output.get();
    }
    // A compositor that names no output: the layout tells them apart just as well.
    const QRect geometry = screen->geometry();
    for (const auto& output : outputList) {
        // Only unnamed outputs with a known logical size are compared: one at (1920,0) sized
        // 2560×1440 matches a screen whose geometry is QRect(1920, 0, 2560, 1440).
        if (output->name.isEmpty() && output->logicalSize.isValid() &&
            QRect(output->logicalPosition, output->logicalSize) == geometry)
            return output.get();
    }
    return nullptr;
}

void WaylandConnection::flush()
{
    if (isBroken())
        return;
    // wl_display_flush returns -1 with errno EAGAIN when the socket cannot take more.
    if (wl_display_flush(connection) >= 0) {
        if (writable)
            writable->setEnabled(false);
        return;
    }
    const int code = errno;
    if (code == EAGAIN) {
        // The socket is full; the rest goes once the compositor has read some of it.
        if (writable)
            writable->setEnabled(true);
        return;
    }
    // checkError may already have set a reason from the display's own error; otherwise the flush's
    // errno is reported.
    checkError();
    if (!isBroken()) {
        brokenReason = QStringLiteral("与 Wayland 混成器的连接已断开：%1").arg(systemError(code));
        readable.reset();
        writable.reset();
        emit broken(brokenReason);
    }
}

void WaylandConnection::sync(std::function<void()> done)
{
    if (isBroken())
        return;
    auto call = std::make_unique<SyncCall>();
    call->owner = this;
    call->done = std::move(done);
    // The callback's done event comes after the compositor has handled every earlier request. The
    // SyncCall stays at one address while its unique_ptr moves into the vector, so the listener's
    // pointer remains valid.
    call->callback = wl_display_sync(connection);
    wl_callback_add_listener(call->callback, &Events::sync, call.get());
    syncCalls.push_back(std::move(call));
    // Only sends the request: done runs later, from readEvents.
    flush();
}

void WaylandConnection::readEvents()
{
    if (isBroken())
        return;
    // libwayland reads only into an empty queue; anything queued is handled first.
    while (wl_display_prepare_read(connection) != 0) {
        if (wl_display_dispatch_pending(connection) < 0) {
            checkError();
            return;
        }
    }
    // Never blocks: the socket has data, or the read comes back empty.
    if (wl_display_read_events(connection) < 0 || wl_display_dispatch_pending(connection) < 0) {
        checkError();
        return;
    }
    // Handlers may have asked for more.
    flush();
}

void WaylandConnection::checkError()
{
    // Zero while the connection is fine; the isBroken test keeps the first reason and emits broken
    // only once.
    const int code = wl_display_get_error(connection);
    if (code == 0 || isBroken())
        return;
    // EPROTO means the compositor reported a protocol error, whose interface, object id and code
    // are then read back.
    if (code == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t objectId = 0;
        const std::uint32_t protocolCode =
            wl_display_get_protocol_error(connection, &interface, &objectId);
        brokenReason = QStringLiteral("Wayland 混成器因协议错误断开了连接（%1 #%2，错误 %3）。")
                           .arg(QString::fromLatin1(interface ? interface->name : "?"))
                           .arg(objectId)
                           .arg(protocolCode);
    } else {
        brokenReason = QStringLiteral("与 Wayland 混成器的连接已断开：%1").arg(systemError(code));
    }
    // Nothing is read from a broken connection; its socket may be closed already.
    readable.reset();
    writable.reset();
    emit broken(brokenReason);
}

void WaylandConnection::addGlobal(std::uint32_t name, const char* interface, std::uint32_t version)
{
    // Every global is recorded; of them, only outputs are bound here.
    globals.push_back(Global{name, QString::fromLatin1(interface), version});
    if (std::strcmp(interface, wl_output_interface.name) == 0)
        addOutput(name, version);
}

void WaylandConnection::removeGlobal(std::uint32_t name)
{
    globals.erase(std::remove_if(globals.begin(), globals.end(),
                                 [name](const Global& entry) { return entry.name == name; }),
                  globals.end());
    const auto found =
        std::find_if(outputList.begin(), outputList.end(),
                     [name](const auto& output) { return output->globalName == name; });
    // Globals other than outputs need nothing more.
    if (found == outputList.end())
        return;
    // Taken off the list first: whoever hears of it sees the remaining outputs only.
    std::unique_ptr<Output> output = std::move(*found);
    outputList.erase(found);
    emit outputRemoved(output.get());
    // The xdg-output goes before the wl_output it describes.
    if (output->xdgOutput)
        zxdg_output_v1_destroy(output->xdgOutput);
    if (output->version >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(output->output);
    else
        wl_output_destroy(output->output);
}

void WaylandConnection::addOutput(std::uint32_t name, std::uint32_t version)
{
    auto output = std::make_unique<Output>();
    output->globalName = name;
    // Example: an output offered at version 3 is bound at 3 and sends no name event, so only
    // xdgName can supply its name.
    output->version = std::min(version, outputVersion);
    output->output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, output->version));
    // The listener's data is the heap Output, whose address survives the move into outputList.
    wl_output_add_listener(output->output, &Events::output, output.get());
    // During setup the xdg-output manager is bound only after every global is known.
    if (xdgOutputManager)
        describeOutput(*output);
    outputList.push_back(std::move(output));
    // Sends the bind at once when an output is plugged in after setup.
    flush();
}

void WaylandConnection::describeOutput(Output& output)
{
    // Each output gets at most one xdg-output, and none without the manager.
    if (!xdgOutputManager || output.xdgOutput)
        return;
    output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputManager, output.output);
    zxdg_output_v1_add_listener(output.xdgOutput, &Events::xdgOutput, &output);
}

} // namespace lumaquill
