#include "platform/wayland/WaylandClipboardReader.h"

#include "core/ImageIO.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <wayland-client.h>

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace lumaquill {

namespace {

const char* const unansweredMessage = "剪贴板没有响应，请稍后再试。";

// Every version this reader speaks has what it needs; a selection of the primary kind is no
// concern of it, and version 1 never announces one.
constexpr uint32_t managerVersion = 1;
constexpr uint32_t seatVersion = 1;

constexpr qsizetype readChunkBytes = 64 * 1024;

// Stops a notifier at once and deletes it once its own signal, which may have led here, has
// returned.
void retire(QSocketNotifier*& notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier->deleteLater();
    notifier = nullptr;
}

} // namespace

WaylandClipboardReader::WaylandClipboardReader(QObject* parent, qint64 limit)
    : QObject(parent), received(limit)
{
    answerTimer.setSingleShot(true);
    connect(&answerTimer, &QTimer::timeout, this, &WaylandClipboardReader::finishUnanswered);
    connectToCompositor();
}

WaylandClipboardReader::~WaylandClipboardReader()
{
    retire(pipeNotifier);
    if (pipeFd >= 0)
        ::close(pipeFd);
    disconnectFromCompositor();
}

void WaylandClipboardReader::connectToCompositor()
{
    display = wl_display_connect(nullptr);
    if (!display)
        return;
    static const wl_registry_listener registryListener{&registryGlobal, &registryGlobalRemove};
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, this);
    // The globals, then the device's first events: the current selection and its types.
    if (wl_display_roundtrip(display) < 0) {
        disconnectFromCompositor();
        return;
    }
    if (!manager || !seat) {
        // Nothing to follow: Qt's clipboard answers every request.
        disconnectFromCompositor();
        return;
    }
    static const zwlr_data_control_device_v1_listener deviceListener{
        &deviceDataOffer, &deviceSelection, &deviceFinished, nullptr};
    device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
    zwlr_data_control_device_v1_add_listener(device, &deviceListener, this);
    if (wl_display_roundtrip(display) < 0) {
        disconnectFromCompositor();
        return;
    }
    connectionNotifier =
        new QSocketNotifier(wl_display_get_fd(display), QSocketNotifier::Read, this);
    connect(connectionNotifier, &QSocketNotifier::activated, this,
            &WaylandClipboardReader::dispatchIncoming);
}

void WaylandClipboardReader::registryGlobal(void* data, wl_registry* registry, uint32_t name,
                                            const char* interface, uint32_t version)
{
    auto* self = static_cast<WaylandClipboardReader*>(data);
    if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 &&
        !self->manager) {
        self->manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface,
                             std::min(version, managerVersion)));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat) {
        // The first seat is the user's; a desktop with several is beyond what a screenshot
        // tool needs to follow.
        self->seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, seatVersion)));
    }
}

void WaylandClipboardReader::registryGlobalRemove(void*, wl_registry*, uint32_t)
{
    // A seat that goes away ends its device, which says so itself (finished).
}

void WaylandClipboardReader::deviceDataOffer(void* data, zwlr_data_control_device_v1*,
                                             zwlr_data_control_offer_v1* offer)
{
    static const zwlr_data_control_offer_v1_listener offerListener{&offerType};
    auto* self = static_cast<WaylandClipboardReader*>(data);
    self->offers.emplace(offer, Offer{});
    zwlr_data_control_offer_v1_add_listener(offer, &offerListener, self);
}

void WaylandClipboardReader::offerType(void* data, zwlr_data_control_offer_v1* offer,
                                       const char* type)
{
    auto* self = static_cast<WaylandClipboardReader*>(data);
    if (const auto found = self->offers.find(offer); found != self->offers.end())
        found->second.types.append(QString::fromUtf8(type));
}

void WaylandClipboardReader::deviceSelection(void* data, zwlr_data_control_device_v1*,
                                             zwlr_data_control_offer_v1* offer)
{
    auto* self = static_cast<WaylandClipboardReader*>(data);
    // A transfer under way goes on through its pipe: the owner already has the other end.
    if (self->selection && self->selection != offer)
        self->forgetOffer(self->selection);
    self->selection = offer;
}

void WaylandClipboardReader::deviceFinished(void* data, zwlr_data_control_device_v1*)
{
    // The seat is gone; Qt's clipboard answers from now on.
    auto* self = static_cast<WaylandClipboardReader*>(data);
    QTimer::singleShot(0, self, [self] { self->disconnectFromCompositor(); });
}

void WaylandClipboardReader::forgetOffer(zwlr_data_control_offer_v1* offer)
{
    offers.erase(offer);
    zwlr_data_control_offer_v1_destroy(offer);
}

void WaylandClipboardReader::dispatchIncoming()
{
    if (!display)
        return;
    // Reads what has arrived without waiting for more; the notifier calls again when more
    // comes.
    if (wl_display_prepare_read(display) == 0) {
        if (wl_display_read_events(display) < 0) {
            disconnectFromCompositor();
            return;
        }
    }
    if (wl_display_dispatch_pending(display) < 0)
        disconnectFromCompositor();
    else if (wl_display_flush(display) < 0 && errno != EAGAIN)
        disconnectFromCompositor();
}

void WaylandClipboardReader::disconnectFromCompositor()
{
    retire(connectionNotifier);
    selection = nullptr;
    for (const auto& [offer, unused] : offers)
        zwlr_data_control_offer_v1_destroy(offer);
    offers.clear();
    if (device)
        zwlr_data_control_device_v1_destroy(device);
    if (manager)
        zwlr_data_control_manager_v1_destroy(manager);
    if (seat)
        wl_seat_destroy(seat);
    if (registry)
        wl_registry_destroy(registry);
    device = nullptr;
    manager = nullptr;
    seat = nullptr;
    registry = nullptr;
    if (display)
        wl_display_disconnect(display);
    display = nullptr;
}

bool WaylandClipboardReader::followsSelection() const
{
    return device != nullptr;
}

bool WaylandClipboardReader::readImage(Done done)
{
    if (pending)
        return false;
    // Our own copy is answered inside this process: its owner is this very event loop, which
    // could not write into the pipe while it waits for the pipe.
    const QClipboard* clipboard = QGuiApplication::clipboard();
    dispatchIncoming();
    if (!followsSelection() || (clipboard && clipboard->ownsClipboard())) {
        done(readQtClipboard());
        return true;
    }
    const auto offer = offers.find(selection);
    const QString chosen =
        offer == offers.end() ? QString() : ImageIO::preferredImageFormat(offer->second.types);
    if (chosen.isEmpty()) {
        done(ClipboardReading{});
        return true;
    }
    pending = std::move(done);
    if (!receive(chosen))
        finishUnanswered();
    return true;
}

bool WaylandClipboardReader::receive(const QString& type)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    // Only our end waits for nothing; the owner writes as it pleases.
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    zwlr_data_control_offer_v1_receive(selection, type.toUtf8().constData(), ends[1]);
    wl_display_flush(display);
    // The request carries a copy of the writing end; ours must go, or the end of the data
    // would never be seen.
    ::close(ends[1]);

    pipeFd = ends[0];
    received.clear();
    pipeNotifier = new QSocketNotifier(pipeFd, QSocketNotifier::Read, this);
    connect(pipeNotifier, &QSocketNotifier::activated, this,
            &WaylandClipboardReader::readAvailable);
    requestClock.start();
    waitForMore();
    return true;
}

void WaylandClipboardReader::waitForMore()
{
    const qint64 remaining = requestTimeoutMs - requestClock.elapsed();
    answerTimer.start(static_cast<int>(std::clamp<qint64>(remaining, 0, answerTimeoutMs)));
}

void WaylandClipboardReader::readAvailable()
{
    char chunk[readChunkBytes];
    bool moved = false;
    for (;;) {
        const ssize_t count = ::read(pipeFd, chunk, sizeof chunk);
        if (count > 0) {
            if (!received.append(chunk, count)) {
                finish(ClipboardReading{QImage(), ClipboardBuffer::tooLarge()});
                return;
            }
            moved = true;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            // Only data gives the owner more time; a wake-up without any does not.
            if (moved)
                waitForMore();
            return;
        }
        break;
    }
    // The end of the data, or a pipe that broke. A picture offered and then withheld cannot be
    // had.
    if (received.bytes().isEmpty()) {
        finishUnanswered();
        return;
    }
    try {
        finish(ClipboardReading{ImageIO::decodeClipboardImage(received.take()), std::nullopt});
    } catch (const AppError& error) {
        finish(ClipboardReading{QImage(), error});
    }
}

void WaylandClipboardReader::finishUnanswered()
{
    finish(ClipboardReading{QImage(), AppError(QString::fromUtf8(unansweredMessage))});
}

void WaylandClipboardReader::finish(ClipboardReading reading)
{
    answerTimer.stop();
    retire(pipeNotifier);
    if (pipeFd >= 0)
        ::close(pipeFd);
    pipeFd = -1;
    received.clear();
    // Reported from the event loop, not from inside the notifier: the answer may open a modal
    // alert.
    QTimer::singleShot(
        0, this,
        [done = std::exchange(pending, Done()), reading = std::move(reading)] { done(reading); });
}

} // namespace lumaquill
