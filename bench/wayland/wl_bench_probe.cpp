// wl-bench-probe: the hands and eyes of the Wayland desktop benchmark.
//
// One Wayland client that presses keys through a virtual keyboard and learns the outcome from
// the compositor in the same process, so that every clock starts when the key leaves and
// stops when the compositor reports the result:
//
//   - what each output shows, through wlr-screencopy: copy_with_damage hands over a frame only
//     when the output has drawn something new, with the time of the commit that showed it;
//   - the clipboard, through wlr-data-control: a new selection is announced to this client
//     like to any clipboard manager, and its image/png is read to the last byte.
//
// Commands, one per line on standard input, each answered by one line on standard output
// ("ok ..." or "error: reason"). Times are CLOCK_MONOTONIC seconds, the clock of Python's
// time.monotonic() and of the compositor's frame times.
//
//   outputs                   "ok NAME X Y W H;..." (layout, logical pixels)
//   reference                 keeps what every output shows now (a plain copy of each)
//   key COMBO                 press and release a key ("F1", "Escape", "ctrl+c");
//                             "ok SENT", the time it was flushed to the compositor
//   open COMBO MS [GRACE]     the key, then frames until every output shows the kept picture
//                             under a veil (see below) or MS have passed, or GRACE ms after
//                             the first output did: "ok SENT NAME=TIME|- ..." and each
//                             output's last fit
//   close COMBO MS [GRACE]    the key, then frames until every output shows the kept picture
//                             again: "ok SENT NAME=TIME|- ..."
//   finish COMBO MS FILE      the key, then both: every output back to the kept picture, and
//                             a new selection from another client whose image/png is read
//                             whole into FILE: "ok SENT gone=T owner=T read=T bytes=N";
//                             when no other client has taken the selection 5 s after the
//                             outputs are back, it stops with owner=- read=-
//   take-clipboard            makes this client the selection's owner (a text), so that the
//                             next copy is a change that can be seen
//   move X Y | down | up      the pointer, in layout coordinates; answered after a round trip
//
// The keyboard (a US key map) and the pointer are tests/support/wayland/VirtualInput's.
//
// A veiled output: the editors of both tools show the frozen screen under a translucent
// layer. Fitted over a grid of samples, each channel of the new frame is then close to a
// straight-line function of the kept one (new = a * old + b) with 0.1 <= a <= 0.95, and
// nearly every sample has changed. A blank or black window, a half-drawn frame or the
// unchanged desktop all fail that fit.
#include "tests/support/wayland/VirtualInput.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

double monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string formatTime(std::optional<double> time)
{
    if (!time)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", *time);
    return text;
}

// ------------------------------------------------------------------ what an output shows

// Every channel of every sampled pixel, in grid order.
using Samples = std::vector<uint8_t>;

// new = a * old + b over all samples, with the share of samples that changed.
struct Fit {
    double a = 0;
    double b = 0;
    double r2 = 0;
    double changed = 0;

    bool veiled() const { return changed >= 0.9 && r2 >= 0.8 && a >= 0.1 && a <= 0.95; }
    bool unchanged() const { return changed <= 0.01; }
    std::string text() const
    {
        char line[96];
        std::snprintf(line, sizeof line, "a=%.3f,b=%.1f,r2=%.3f,changed=%.3f", a, b, r2, changed);
        return line;
    }
};

Fit fitSamples(const Samples& before, const Samples& after)
{
    Fit fit;
    if (before.size() != after.size() || before.empty())
        return fit;
    double sumX = 0, sumY = 0, sumXX = 0, sumYY = 0, sumXY = 0;
    size_t changed = 0;
    const size_t pixels = before.size() / 3;
    for (size_t pixel = 0; pixel < pixels; ++pixel) {
        bool differs = false;
        for (size_t channel = 0; channel < 3; ++channel) {
            const double x = before[pixel * 3 + channel];
            const double y = after[pixel * 3 + channel];
            sumX += x;
            sumY += y;
            sumXX += x * x;
            sumYY += y * y;
            sumXY += x * y;
            differs = differs || std::abs(x - y) > 2;
        }
        changed += differs ? 1 : 0;
    }
    const double n = static_cast<double>(before.size());
    const double varianceX = sumXX - sumX * sumX / n;
    const double varianceY = sumYY - sumY * sumY / n;
    const double covariance = sumXY - sumX * sumY / n;
    fit.changed = static_cast<double>(changed) / static_cast<double>(pixels);
    if (varianceX > 0) {
        fit.a = covariance / varianceX;
        fit.b = (sumY - fit.a * sumX) / n;
    }
    if (varianceX > 0 && varianceY > 0)
        fit.r2 = covariance * covariance / (varianceX * varianceY);
    return fit;
}

// A wl_shm buffer kept for one output and reused for every frame of the same shape.
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;

    void release()
    {
        if (buffer != nullptr)
            wl_buffer_destroy(buffer);
        if (data != nullptr)
            munmap(data, size);
        *this = ShmBuffer{};
    }
};

struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    ShmBuffer shm;
    zwlr_screencopy_frame_v1* frame = nullptr;
    bool withDamage = false;
    bool yInvert = false;
    Samples reference;
    // The newest frame's samples and the compositor's time of the commit that showed it.
    std::optional<Samples> latest;
    double latestTime = 0;
    bool frameFailed = false;
};

// ------------------------------------------------------------------ the connection

struct Offer {
    zwlr_data_control_offer_v1* offer = nullptr;
    std::vector<std::string> types;
};

struct Globals {
    wl_display* display = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
    zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;
    zxdg_output_manager_v1* outputManager = nullptr;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
    zwlr_data_control_manager_v1* dataControl = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;

    zwlr_data_control_device_v1* dataDevice = nullptr;
    std::vector<std::unique_ptr<Offer>> offers;
    // The current selection: its offer (null when none), whether this client made it, and
    // when it was announced.
    Offer* selection = nullptr;
    bool selectionIsOwn = false;
    double selectionTime = 0;
    uint64_t selectionCount = 0;
};

// Offered only by this client's own selection, to tell it apart from the tools'.
constexpr char ownType[] = "application/x-lumaquill-bench-probe";

void logicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y)
{
    auto* output = static_cast<Output*>(data);
    output->x = x;
    output->y = y;
}

void logicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height)
{
    auto* output = static_cast<Output*>(data);
    output->width = width;
    output->height = height;
}

void outputName(void* data, zxdg_output_v1*, const char* name)
{
    static_cast<Output*>(data)->name = name;
}

void ignoreDone(void*, zxdg_output_v1*) {}
void ignoreDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener xdgOutputListener = {logicalPosition, logicalSize, ignoreDone,
                                                   outputName, ignoreDescription};

template <typename Interface>
Interface* bind(wl_registry* registry, uint32_t name, const wl_interface* interface,
                uint32_t version)
{
    return static_cast<Interface*>(wl_registry_bind(registry, name, interface, version));
}

void addGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version)
{
    auto* globals = static_cast<Globals*>(data);
    const std::string_view kind = interface;
    if (kind == wl_shm_interface.name) {
        globals->shm = bind<wl_shm>(registry, name, &wl_shm_interface, 1);
    } else if (kind == wl_seat_interface.name && globals->seat == nullptr) {
        globals->seat = bind<wl_seat>(registry, name, &wl_seat_interface, 1);
    } else if (kind == zwp_virtual_keyboard_manager_v1_interface.name) {
        globals->keyboardManager = bind<zwp_virtual_keyboard_manager_v1>(
            registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
    } else if (kind == zwlr_virtual_pointer_manager_v1_interface.name) {
        globals->pointerManager = bind<zwlr_virtual_pointer_manager_v1>(
            registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    } else if (kind == zxdg_output_manager_v1_interface.name) {
        globals->outputManager = bind<zxdg_output_manager_v1>(
            registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u));
    } else if (kind == zwlr_screencopy_manager_v1_interface.name && version >= 2) {
        // Version 2 brings copy_with_damage; version 3's dmabuf offers are not needed.
        globals->screencopy = bind<zwlr_screencopy_manager_v1>(
            registry, name, &zwlr_screencopy_manager_v1_interface, 2);
    } else if (kind == zwlr_data_control_manager_v1_interface.name) {
        globals->dataControl = bind<zwlr_data_control_manager_v1>(
            registry, name, &zwlr_data_control_manager_v1_interface, 1);
    } else if (kind == wl_output_interface.name) {
        auto output = std::make_unique<Output>();
        output->output = bind<wl_output>(registry, name, &wl_output_interface, 1);
        globals->outputs.push_back(std::move(output));
    }
}

void removeGlobal(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {addGlobal, removeGlobal};

// ------------------------------------------------------------------ screen copies

// Every step-th pixel of every step-th row: some 130,000 samples at any output size.
int sampleStep(const Output& output)
{
    return std::max(1, static_cast<int>(output.shm.width) / 480);
}

Samples sampleFrame(const Output& output)
{
    const ShmBuffer& shm = output.shm;
    const int step = sampleStep(output);
    Samples samples;
    samples.reserve((shm.width / step + 1) * (shm.height / step + 1) * 3);
    for (uint32_t row = 0; row < shm.height; row += step) {
        const uint32_t sourceRow = output.yInvert ? shm.height - 1 - row : row;
        const uint8_t* line = shm.data + static_cast<size_t>(sourceRow) * shm.stride;
        for (uint32_t column = 0; column < shm.width; column += step) {
            // XRGB8888 / ARGB8888 in memory order: blue, green, red, (alpha).
            const uint8_t* pixel = line + static_cast<size_t>(column) * 4;
            samples.push_back(pixel[2]);
            samples.push_back(pixel[1]);
            samples.push_back(pixel[0]);
        }
    }
    return samples;
}

ShmBuffer makeBuffer(wl_shm* shm, uint32_t format, uint32_t width, uint32_t height, uint32_t stride)
{
    ShmBuffer buffer;
    buffer.size = static_cast<size_t>(stride) * height;
    const int fd = memfd_create("wl-bench-probe-frame", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(buffer.size)) != 0) {
        if (fd >= 0)
            close(fd);
        throw std::runtime_error(std::string("no memory for a frame: ") + std::strerror(errno));
    }
    void* data = mmap(nullptr, buffer.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        throw std::runtime_error(std::string("cannot map a frame: ") + std::strerror(errno));
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(buffer.size));
    buffer.buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(width),
                                              static_cast<int32_t>(height),
                                              static_cast<int32_t>(stride), format);
    wl_shm_pool_destroy(pool);
    close(fd);
    buffer.data = static_cast<uint8_t*>(data);
    buffer.format = format;
    buffer.width = width;
    buffer.height = height;
    buffer.stride = stride;
    return buffer;
}

struct FrameContext {
    Globals* globals;
    Output* output;
};

void frameBuffer(void* data, zwlr_screencopy_frame_v1* frame, uint32_t format, uint32_t width,
                 uint32_t height, uint32_t stride)
{
    auto* context = static_cast<FrameContext*>(data);
    Output& output = *context->output;
    ShmBuffer& shm = output.shm;
    if (shm.buffer == nullptr || shm.format != format || shm.width != width ||
        shm.height != height || shm.stride != stride) {
        shm.release();
        shm = makeBuffer(context->globals->shm, format, width, height, stride);
    }
    if (output.withDamage)
        zwlr_screencopy_frame_v1_copy_with_damage(frame, shm.buffer);
    else
        zwlr_screencopy_frame_v1_copy(frame, shm.buffer);
}

void frameFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags)
{
    static_cast<FrameContext*>(data)->output->yInvert =
        (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}

void finishFrame(FrameContext* context)
{
    Output& output = *context->output;
    zwlr_screencopy_frame_v1_destroy(output.frame);
    output.frame = nullptr;
    delete context;
}

void frameReady(void* data, zwlr_screencopy_frame_v1*, uint32_t secondsHigh, uint32_t secondsLow,
                uint32_t nanoseconds)
{
    auto* context = static_cast<FrameContext*>(data);
    Output& output = *context->output;
    const uint64_t seconds = (static_cast<uint64_t>(secondsHigh) << 32) | secondsLow;
    output.latestTime = static_cast<double>(seconds) + static_cast<double>(nanoseconds) * 1e-9;
    output.latest = sampleFrame(output);
    finishFrame(context);
}

void frameFailed(void* data, zwlr_screencopy_frame_v1*)
{
    auto* context = static_cast<FrameContext*>(data);
    context->output->frameFailed = true;
    finishFrame(context);
}

void frameDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void frameDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void frameBufferDone(void*, zwlr_screencopy_frame_v1*) {}

const zwlr_screencopy_frame_v1_listener frameListener = {
    frameBuffer, frameFlags, frameReady, frameFailed, frameDamage, frameDmabuf, frameBufferDone};

void requestFrame(Globals& globals, Output& output, bool withDamage)
{
    output.withDamage = withDamage;
    output.frame = zwlr_screencopy_manager_v1_capture_output(globals.screencopy, 0, output.output);
    zwlr_screencopy_frame_v1_add_listener(output.frame, &frameListener,
                                          new FrameContext{&globals, &output});
}

// ------------------------------------------------------------------ the clipboard

void offerType(void* data, zwlr_data_control_offer_v1*, const char* type)
{
    static_cast<Offer*>(data)->types.emplace_back(type);
}

const zwlr_data_control_offer_v1_listener offerListener = {offerType};

void deviceDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* id)
{
    auto* globals = static_cast<Globals*>(data);
    auto offer = std::make_unique<Offer>();
    offer->offer = id;
    zwlr_data_control_offer_v1_add_listener(id, &offerListener, offer.get());
    globals->offers.push_back(std::move(offer));
}

void deviceSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* id)
{
    auto* globals = static_cast<Globals*>(data);
    globals->selectionTime = monotonicNow();
    ++globals->selectionCount;
    // Only the current selection's offer stays alive.
    Offer* chosen = nullptr;
    for (auto& offer : globals->offers) {
        if (offer->offer == id)
            chosen = offer.get();
        else
            zwlr_data_control_offer_v1_destroy(offer->offer);
    }
    std::erase_if(globals->offers, [chosen](const auto& offer) { return offer.get() != chosen; });
    globals->selection = chosen;
    globals->selectionIsOwn =
        chosen != nullptr &&
        std::find(chosen->types.begin(), chosen->types.end(), ownType) != chosen->types.end();
}

void deviceFinished(void*, zwlr_data_control_device_v1*) {}

// Version 1 of the device is bound, which has no primary selection; an offer for one would
// be dropped here all the same.
void devicePrimarySelection(void* data, zwlr_data_control_device_v1*,
                            zwlr_data_control_offer_v1* id)
{
    auto* globals = static_cast<Globals*>(data);
    std::erase_if(globals->offers, [id](const auto& offer) {
        if (offer->offer != id)
            return false;
        zwlr_data_control_offer_v1_destroy(id);
        return true;
    });
}

const zwlr_data_control_device_v1_listener deviceListener = {
    deviceDataOffer, deviceSelection, deviceFinished, devicePrimarySelection};

void sourceSend(void*, zwlr_data_control_source_v1*, const char*, int32_t fd)
{
    static const char text[] = "wl-bench-probe";
    [[maybe_unused]] const ssize_t written = write(fd, text, sizeof text - 1);
    close(fd);
}

void sourceCancelled(void*, zwlr_data_control_source_v1* source)
{
    zwlr_data_control_source_v1_destroy(source);
}

const zwlr_data_control_source_v1_listener sourceListener = {sourceSend, sourceCancelled};

// ------------------------------------------------------------------ the session

int readNumber(std::istringstream& arguments, const char* what)
{
    long long value = 0;
    if (!(arguments >> value) || value < -1000000 || value > 10000000)
        throw std::runtime_error(std::string("expected a number for ") + what);
    return static_cast<int>(value);
}

class Probe {
public:
    explicit Probe(Globals& globals) : globals_(globals), display_(globals.display)
    {
        keyboard_ = std::make_unique<virtual_input::Keyboard>(
            zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.keyboardManager,
                                                                    globals.seat));
        virtual_input::LayoutBounds bounds;
        for (const auto& output : globals.outputs)
            bounds.addOutput(output->x, output->y, output->width, output->height);
        pointer_ = std::make_unique<virtual_input::Pointer>(
            zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointerManager,
                                                                   globals.seat),
            bounds);
        globals.dataDevice =
            zwlr_data_control_manager_v1_get_data_device(globals.dataControl, globals.seat);
        zwlr_data_control_device_v1_add_listener(globals.dataDevice, &deviceListener, &globals);
        roundtrip();
    }

    std::string run(const std::string& line)
    {
        std::istringstream arguments(line);
        std::string command;
        arguments >> command;
        if (command == "outputs")
            return "ok " + describeOutputs();
        if (command == "reference")
            return reference();
        if (command == "key") {
            std::string combination;
            arguments >> combination;
            return "ok " + formatTime(pressKey(combination));
        }
        if (command == "open" || command == "close") {
            std::string combination;
            arguments >> combination;
            const int timeout = readNumber(arguments, "the time limit");
            int grace = 0;
            if (!(arguments >> grace))
                grace = 0;
            return watchOutputs(combination, timeout, grace, command == "open");
        }
        if (command == "finish") {
            std::string combination, file;
            arguments >> combination;
            const int timeout = readNumber(arguments, "the time limit");
            arguments >> file;
            return finish(combination, timeout, file);
        }
        if (command == "take-clipboard")
            return takeClipboard();
        if (command == "move") {
            const int x = readNumber(arguments, "x");
            const int y = readNumber(arguments, "y");
            pointer_->moveTo(x, y);
            roundtrip();
            return "ok";
        }
        if (command == "down" || command == "up") {
            pointer_->button(BTN_LEFT, command == "down" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                         : WL_POINTER_BUTTON_STATE_RELEASED);
            roundtrip();
            return "ok";
        }
        throw std::runtime_error("unknown command \"" + command + "\"");
    }

    // Keeps events flowing between commands, so that the compositor never sees a client that
    // does not answer, and a selection is timed when it is announced.
    bool nextLine(std::string& line)
    {
        for (;;) {
            const size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return true;
            }
            pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0},
                                 {wl_display_get_fd(display_), POLLIN, 0}};
            dispatchFor(watched, 2, -1);
            if (watched[0].revents != 0) {
                char buffer[4096];
                const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
                if (count > 0)
                    pending_.append(buffer, static_cast<size_t>(count));
                else if (count == 0 || errno != EINTR)
                    return false;
            }
        }
    }

private:
    void roundtrip()
    {
        if (wl_display_roundtrip(display_) < 0)
            throw std::runtime_error("the compositor closed the connection");
    }

    // Waits up to `timeout` ms for any descriptor in `watched` (the compositor's among them),
    // then dispatches whatever the compositor sent.
    void dispatchFor(pollfd* watched, nfds_t count, int timeout)
    {
        const int socket = wl_display_get_fd(display_);
        while (wl_display_prepare_read(display_) != 0)
            wl_display_dispatch_pending(display_);
        wl_display_flush(display_);
        if (poll(watched, count, timeout) < 0 && errno != EINTR) {
            wl_display_cancel_read(display_);
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        bool socketReady = false;
        for (nfds_t index = 0; index < count; ++index)
            socketReady = socketReady || (watched[index].fd == socket && watched[index].revents);
        if (socketReady) {
            if (wl_display_read_events(display_) < 0)
                throw std::runtime_error("the compositor closed the connection");
        } else {
            wl_display_cancel_read(display_);
        }
        if (wl_display_dispatch_pending(display_) < 0)
            throw std::runtime_error("the compositor closed the connection");
    }

    std::string describeOutputs() const
    {
        std::string text;
        for (const auto& output : globals_.outputs) {
            text += (text.empty() ? "" : ";") + output->name + " " + std::to_string(output->x) +
                    " " + std::to_string(output->y) + " " + std::to_string(output->width) + " " +
                    std::to_string(output->height);
        }
        return text;
    }

    double pressKey(const std::string& combination)
    {
        keyboard_->pressCombination(combination);
        if (wl_display_flush(display_) < 0)
            throw std::runtime_error("the compositor closed the connection");
        return monotonicNow();
    }

    // Waits for frames in flight to end, so that a new request starts clean.
    void drainFrames()
    {
        const double deadline = monotonicNow() + 5;
        while (std::any_of(globals_.outputs.begin(), globals_.outputs.end(),
                           [](const auto& output) { return output->frame != nullptr; })) {
            if (monotonicNow() > deadline)
                throw std::runtime_error("a screen copy did not end");
            pollfd watched[1] = {{wl_display_get_fd(display_), POLLIN, 0}};
            dispatchFor(watched, 1, 100);
        }
    }

    std::string reference()
    {
        drainFrames();
        for (auto& output : globals_.outputs) {
            output->latest.reset();
            output->frameFailed = false;
            requestFrame(globals_, *output, false);
        }
        drainFrames();
        for (auto& output : globals_.outputs) {
            if (output->frameFailed || !output->latest)
                throw std::runtime_error("the compositor could not copy " + output->name);
            output->reference = std::move(*output->latest);
            output->latest.reset();
        }
        return "ok";
    }

    // The time the last output met the wish, once all have.
    static double lastMet(const std::vector<std::optional<double>>& met)
    {
        double last = 0;
        for (const auto& time : met)
            last = std::max(last, time.value_or(0.0));
        return last;
    }

    // Gives up the frames still waiting for the outputs to draw.
    void cancelFrames()
    {
        for (auto& output : globals_.outputs) {
            if (output->frame == nullptr)
                continue;
            delete static_cast<FrameContext*>(
                zwlr_screencopy_frame_v1_get_user_data(output->frame));
            zwlr_screencopy_frame_v1_destroy(output->frame);
            output->frame = nullptr;
        }
    }

    // One frame at a time per output, each handed over only when the output drew something,
    // until every output has met `wanted` and `alsoDone` holds, or the deadline. Returns the
    // time each output first met `wanted`: the compositor's time of the commit that showed it.
    std::vector<std::optional<double>> watchFrames(const std::function<bool(const Fit&)>& wanted,
                                                   double sent, double deadline, double grace,
                                                   bool plainFirst,
                                                   const std::function<bool(double)>& alsoDone,
                                                   std::vector<Fit>& lastFits)
    {
        // Waiting for something to go away, the first frame of each output is a plain copy:
        // an output that already shows it would otherwise draw nothing new and never answer.
        std::vector<bool> asked(globals_.outputs.size(), false);
        const size_t count = globals_.outputs.size();
        std::vector<std::optional<double>> met(count);
        lastFits.assign(count, Fit{});
        for (auto& output : globals_.outputs) {
            if (output->reference.empty())
                throw std::runtime_error("no reference picture: send \"reference\" first");
            output->latest.reset();
            output->frameFailed = false;
        }
        for (;;) {
            bool allMet = true;
            for (size_t index = 0; index < count; ++index) {
                Output& output = *globals_.outputs[index];
                if (output.latest) {
                    lastFits[index] = fitSamples(output.reference, *output.latest);
                    if (!met[index] && wanted(lastFits[index]))
                        met[index] = output.latestTime;
                    output.latest.reset();
                }
                if (output.frameFailed) {
                    cancelFrames();
                    throw std::runtime_error("the compositor could not copy " + output.name);
                }
                if (!met[index] && output.frame == nullptr) {
                    requestFrame(globals_, output, asked[index] || !plainFirst);
                    asked[index] = true;
                }
                allMet = allMet && met[index].has_value();
            }
            // A tool may cover fewer outputs than there are: once one output has met the
            // wish, the others get `grace` seconds more.
            double left = deadline - monotonicNow();
            const auto firstMet = std::min_element(
                met.begin(), met.end(), [](auto a, auto b) { return a && (!b || *a < *b); });
            if (grace > 0 && firstMet != met.end() && *firstMet)
                left = std::min(left, std::max(**firstMet, sent) + grace - monotonicNow());
            if ((allMet && alsoDone(lastMet(met))) || left <= 0)
                break;
            pollfd watched[2] = {{wl_display_get_fd(display_), POLLIN, 0},
                                 {transfer_.fd, POLLIN, 0}};
            dispatchFor(watched, 2, static_cast<int>(std::ceil(left * 1000)));
            startTransfer();
            pumpTransfer();
        }
        cancelFrames();
        return met;
    }

    std::string watchOutputs(const std::string& combination, int timeout, int grace, bool toVeil)
    {
        drainFrames();
        const double sent = pressKey(combination);
        std::vector<Fit> fits;
        const auto met = watchFrames(
            [toVeil](const Fit& fit) { return toVeil ? fit.veiled() : fit.unchanged(); }, sent,
            sent + timeout / 1000.0, grace / 1000.0, !toVeil, [](double) { return true; }, fits);
        std::string answer = "ok " + formatTime(sent);
        for (size_t index = 0; index < met.size(); ++index)
            answer += " " + globals_.outputs[index]->name + "=" + formatTime(met[index]);
        for (size_t index = 0; index < met.size(); ++index)
            answer += " " + globals_.outputs[index]->name + ":" + fits[index].text();
        return answer;
    }

    std::string takeClipboard()
    {
        zwlr_data_control_source_v1* source =
            zwlr_data_control_manager_v1_create_data_source(globals_.dataControl);
        zwlr_data_control_source_v1_add_listener(source, &sourceListener, nullptr);
        zwlr_data_control_source_v1_offer(source, ownType);
        zwlr_data_control_source_v1_offer(source, "text/plain;charset=utf-8");
        zwlr_data_control_device_v1_set_selection(globals_.dataDevice, source);
        const double deadline = monotonicNow() + 5;
        while (!globals_.selectionIsOwn) {
            if (monotonicNow() > deadline)
                throw std::runtime_error("the compositor did not hand the selection over");
            pollfd watched[1] = {{wl_display_get_fd(display_), POLLIN, 0}};
            dispatchFor(watched, 1, 100);
        }
        return "ok";
    }

    // The key, then the outputs back to their kept picture and a new selection's PNG read.
    std::string finish(const std::string& combination, int timeout, const std::string& file)
    {
        if (file.empty())
            throw std::runtime_error("finish needs a file for the PNG");
        drainFrames();
        transfer_ = Transfer{};
        transfer_.active = true;
        const double sent = pressKey(combination);
        std::vector<Fit> fits;
        // A tool that has closed its editor gets a few seconds more to offer the picture; one
        // that never does is not waited for until the time limit.
        const auto met = watchFrames(
            [](const Fit& fit) { return fit.unchanged(); }, sent, sent + timeout / 1000.0, 0, true,
            [this](double gone) {
                return transfer_.done || (!transfer_.owner && monotonicNow() > gone + 5);
            },
            fits);
        transfer_.active = false;
        if (transfer_.fd >= 0) {
            close(transfer_.fd);
            transfer_.fd = -1;
        }
        std::optional<double> gone;
        if (std::all_of(met.begin(), met.end(), [](const auto& time) { return time; }))
            gone = lastMet(met);
        std::string answer = "ok " + formatTime(sent) + " gone=" + formatTime(gone) +
                             " owner=" + formatTime(transfer_.owner) +
                             " read=" + formatTime(transfer_.read) +
                             " bytes=" + std::to_string(transfer_.data.size());
        if (!transfer_.types.empty())
            answer += " types=" + transfer_.types;
        if (transfer_.done) {
            FILE* out = std::fopen(file.c_str(), "wb");
            const bool written =
                out != nullptr && std::fwrite(transfer_.data.data(), 1, transfer_.data.size(),
                                              out) == transfer_.data.size();
            if (out == nullptr || std::fclose(out) != 0 || !written)
                throw std::runtime_error("cannot write " + file + ": " + std::strerror(errno));
        }
        return answer;
    }

    // While a copy is awaited: once another client owns the selection, asks it for its PNG.
    void startTransfer()
    {
        if (!transfer_.active)
            return;
        if (!transfer_.owner && globals_.selection != nullptr && !globals_.selectionIsOwn) {
            transfer_.owner = globals_.selectionTime;
            for (const auto& type : globals_.selection->types)
                transfer_.types += (transfer_.types.empty() ? "" : ",") + type;
            const auto& types = globals_.selection->types;
            if (std::find(types.begin(), types.end(), "image/png") != types.end()) {
                int ends[2];
                if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
                    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
                zwlr_data_control_offer_v1_receive(globals_.selection->offer, "image/png", ends[1]);
                wl_display_flush(display_);
                close(ends[1]);
                transfer_.fd = ends[0];
            }
        }
    }

    struct Transfer {
        bool active = false;
        std::optional<double> owner;
        std::optional<double> read;
        std::string types;
        int fd = -1;
        std::vector<uint8_t> data;
        bool done = false;
    };

    // Moves what is waiting on the transfer's pipe; notes the time of its end.
    void pumpTransfer()
    {
        if (transfer_.fd < 0 || transfer_.done)
            return;
        uint8_t buffer[65536];
        for (;;) {
            const ssize_t count = read(transfer_.fd, buffer, sizeof buffer);
            if (count > 0) {
                transfer_.data.insert(transfer_.data.end(), buffer, buffer + count);
            } else if (count == 0) {
                transfer_.read = monotonicNow();
                transfer_.done = true;
                close(transfer_.fd);
                transfer_.fd = -1;
                return;
            } else {
                if (errno != EAGAIN && errno != EINTR)
                    throw std::runtime_error(std::string("reading the clipboard: ") +
                                             std::strerror(errno));
                return;
            }
        }
    }

    Globals& globals_;
    wl_display* display_;
    std::unique_ptr<virtual_input::Keyboard> keyboard_;
    std::unique_ptr<virtual_input::Pointer> pointer_;
    std::string pending_;
    Transfer transfer_;
};

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "wl-bench-probe: cannot connect to the Wayland display\n");
        return 2;
    }
    Globals globals;
    globals.display = display;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    const char* missing = globals.shm == nullptr               ? "wl_shm"
                          : globals.seat == nullptr            ? "wl_seat"
                          : globals.keyboardManager == nullptr ? "zwp_virtual_keyboard_manager_v1"
                          : globals.pointerManager == nullptr  ? "zwlr_virtual_pointer_manager_v1"
                          : globals.outputManager == nullptr   ? "zxdg_output_manager_v1"
                          : globals.screencopy == nullptr      ? "zwlr_screencopy_manager_v1 v2"
                          : globals.dataControl == nullptr     ? "zwlr_data_control_manager_v1"
                          : globals.outputs.empty()            ? "wl_output"
                                                               : nullptr;
    if (missing != nullptr) {
        std::fprintf(stderr, "wl-bench-probe: the compositor offers no %s\n", missing);
        return 2;
    }
    for (auto& output : globals.outputs) {
        output->xdgOutput =
            zxdg_output_manager_v1_get_xdg_output(globals.outputManager, output->output);
        zxdg_output_v1_add_listener(output->xdgOutput, &xdgOutputListener, output.get());
    }
    wl_display_roundtrip(display);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        Probe probe(globals);
        std::string line;
        while (probe.nextLine(line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            try {
                std::printf("%s\n", probe.run(line).c_str());
            } catch (const std::runtime_error& error) {
                std::printf("error: %s\n", error.what());
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "wl-bench-probe: %s\n", error.what());
        return 2;
    }
    return 0;
}
