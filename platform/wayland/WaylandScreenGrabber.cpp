#include "platform/wayland/WaylandScreenGrabber.h"

#include "platform/wayland/ScreenCopyPixels.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumaquill {

namespace {

constexpr std::uint32_t screenCopyVersion = 3;
// A compositor that takes longer than this to copy an output is stuck, not busy.
constexpr int frameTimeoutMs = 10000;
// A 16384×16384 output; a larger offer is a broken compositor, not a reason to map that much
// memory (and wl_shm counts a pool's bytes in 31 bits).
constexpr std::uint64_t largestBufferBytes = std::uint64_t(1) << 30;

QString screenName(const QScreen* screen, const WaylandConnection::Output* output)
{
    if (screen)
        return screen->name();
    return output ? output->name : QString();
}

} // namespace

// The memory of one screen-copy buffer, mapped into this process. A picture made from the
// buffer shares it, so it lives on after the grabber or the buffer's Wayland objects are gone,
// until the last picture over it is.
struct WaylandScreenGrabber::Memory {
    void* data = MAP_FAILED;
    std::size_t size = 0;

    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    ~Memory()
    {
        if (data != MAP_FAILED)
            munmap(data, size);
    }
};

// A wl_shm buffer kept for one output between captures, in a memory file of its own. Its
// pixels become the output's picture where they lie; until that picture is gone the buffer is
// lent out, and a grab meanwhile copies into another one.
struct WaylandScreenGrabber::Buffer {
    const WaylandConnection::Output* output = nullptr;
    std::uint32_t format = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::shared_ptr<Memory> memory = std::make_shared<Memory>();
    wl_shm_pool* pool = nullptr;
    wl_buffer* buffer = nullptr;

    ~Buffer()
    {
        if (buffer)
            wl_buffer_destroy(buffer);
        if (pool)
            wl_shm_pool_destroy(pool);
    }

    // While the compositor may be writing into it.
    bool copying = false;

    // Whether a picture still shows these pixels. Only pictures share the memory with the
    // grabber, and none can be made from a buffer that is not lent already.
    bool isLent() const { return memory.use_count() > 1; }
    bool isFree() const { return !copying && !isLent(); }
};

// One output's copy within a request.
struct WaylandScreenGrabber::Frame {
    WaylandScreenGrabber* owner = nullptr;
    QPointer<QScreen> screen;
    // Null once the output is unplugged.
    WaylandConnection::Output* output = nullptr;
    zwlr_screencopy_frame_v1* frame = nullptr;
    // The buffer the compositor copies into, once asked to.
    Buffer* target = nullptr;
    // The buffer the compositor offers: the first readable format, or better a preferred one.
    bool offered = false;
    std::uint32_t format = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    bool yInvert = false;
    bool done = false;
    QImage image;

    ~Frame()
    {
        if (frame)
            zwlr_screencopy_frame_v1_destroy(frame);
        if (target)
            target->copying = false;
    }

    static void buffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format,
                       std::uint32_t width, std::uint32_t height, std::uint32_t stride)
    {
        auto* self = static_cast<Frame*>(data);
        if (ScreenCopyPixels::canRead(format) &&
            (!self->offered || !ScreenCopyPixels::isPreferred(self->format))) {
            self->offered = true;
            self->format = format;
            self->width = width;
            self->height = height;
            self->stride = stride;
        }
        // Before version 3 this is the only offer, and no buffer_done follows.
        if (self->owner->managerVersion < 3)
            self->owner->copy(*self);
    }

    static void flags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags)
    {
        static_cast<Frame*>(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    }

    static void ready(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                      std::uint32_t)
    {
        auto* self = static_cast<Frame*>(data);
        self->owner->frameReady(*self);
    }

    static void failed(void* data, zwlr_screencopy_frame_v1*)
    {
        auto* self = static_cast<Frame*>(data);
        self->owner->frameFailed(*self);
    }

    static void damage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                       std::uint32_t, std::uint32_t)
    {
    }

    static void linuxDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                            std::uint32_t)
    {
    }

    static void bufferDone(void* data, zwlr_screencopy_frame_v1*)
    {
        auto* self = static_cast<Frame*>(data);
        self->owner->copy(*self);
    }

    static constexpr zwlr_screencopy_frame_v1_listener listener{
        buffer, flags, ready, failed, damage, linuxDmabuf, bufferDone};
};

struct WaylandScreenGrabber::Request {
    std::vector<QPointer<QScreen>> screens;
    QPointer<QObject> context;
    GrabCallback done;
    // Only to have the buffers and the compositor's first copy ready: nobody waits for it.
    bool warmUp = false;
    // How often the outputs were looked up again after the compositor was given time to
    // announce them.
    int lookups = 0;
    // Why the first output the compositor would not copy was refused.
    QString refusal;
    std::vector<std::unique_ptr<Frame>> frames;
};

WaylandScreenGrabber::WaylandScreenGrabber(std::shared_ptr<WaylandConnection> connection)
    : connection(std::move(connection))
{
    manager = static_cast<zwlr_screencopy_manager_v1*>(this->connection->bind(
        zwlr_screencopy_manager_v1_interface, screenCopyVersion, &managerVersion));
    shm = static_cast<wl_shm*>(this->connection->bind(wl_shm_interface, 1));
    this->connection->flush();

    deadline.setSingleShot(true);
    deadline.setInterval(frameTimeoutMs);
    connect(&deadline, &QTimer::timeout, this, [this] {
        QStringList late;
        if (active) {
            for (const auto& frame : active->frames)
                if (!frame->done)
                    late.append(screenName(frame->screen, frame->output));
        }
        fail(QStringLiteral("Wayland 混成器在 %1 秒内没有送来显示器“%2”的画面。")
                 .arg(frameTimeoutMs / 1000)
                 .arg(late.join(QStringLiteral("”、“"))));
    });
    connect(this->connection.get(), &WaylandConnection::outputRemoved, this,
            &WaylandScreenGrabber::outputRemoved);
    connect(this->connection.get(), &WaylandConnection::broken, this,
            [this](const QString& reason) { fail(reason); });
}

WaylandScreenGrabber::~WaylandScreenGrabber()
{
    active.reset();
    queue.clear();
    buffers.clear();
    if (manager)
        zwlr_screencopy_manager_v1_destroy(manager);
    if (shm)
        wl_shm_destroy(shm);
    connection->flush();
}

bool WaylandScreenGrabber::offersScreenCopy(const WaylandConnection& connection)
{
    return connection.global(zwlr_screencopy_manager_v1_interface.name) &&
           connection.global(wl_shm_interface.name);
}

void WaylandScreenGrabber::grab(std::vector<QScreen*> screens, QObject* context, GrabCallback done)
{
    auto request = std::make_unique<Request>();
    request->screens.assign(screens.begin(), screens.end());
    request->context = context;
    request->done = std::move(done);
    queue.push_back(std::move(request));
    startNext();
}

void WaylandScreenGrabber::prepare()
{
    // A capture under way pays for it anyway.
    if (active || !queue.empty())
        return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    auto request = std::make_unique<Request>();
    request->screens.assign(screens.begin(), screens.end());
    request->warmUp = true;
    queue.push_back(std::move(request));
    startNext();
}

void WaylandScreenGrabber::release()
{
    // A request under way writes into them.
    if (active || !queue.empty())
        return;
    buffers.clear();
    connection->flush();
}

void WaylandScreenGrabber::startNext()
{
    while (!active && !queue.empty()) {
        active = std::move(queue.front());
        queue.pop_front();
        capture(*active);
    }
}

// Asks for every screen of the request at once. A screen whose output is not known yet (just
// plugged in: Qt's connection may have heard of it before ours) is looked for again once the
// compositor has answered everything asked so far, twice: the first answer brings the new
// output, the second what it says about itself. A screen without an output even then is one
// being unplugged, which Qt has not heard of yet: it gets no picture, like one unplugged while
// its copy is under way.
void WaylandScreenGrabber::capture(Request& request)
{
    if (connection->isBroken()) {
        fail(connection->whyBroken());
        return;
    }
    if (request.screens.empty()) {
        fail(QStringLiteral("没有找到可截图的显示器。"));
        return;
    }
    std::vector<WaylandConnection::Output*> outputs;
    bool anyFound = false;
    for (const QPointer<QScreen>& screen : request.screens) {
        WaylandConnection::Output* output = connection->outputFor(screen);
        anyFound = anyFound || output;
        outputs.push_back(output);
    }
    if (std::find(outputs.begin(), outputs.end(), nullptr) != outputs.end() &&
        request.lookups < 2) {
        ++request.lookups;
        const QPointer<WaylandScreenGrabber> self(this);
        connection->sync([self, asked = &request] {
            if (self && self->active.get() == asked)
                self->capture(*asked);
        });
        return;
    }
    if (!anyFound) {
        const QScreen* first = request.screens.front();
        fail(first ? QStringLiteral("Wayland 混成器没有名为“%1”的输出，无法读取这个显示器的画面。")
                         .arg(first->name())
                   : QStringLiteral("要截图的显示器已经断开。"));
        return;
    }

    for (std::size_t index = 0; index < outputs.size(); ++index) {
        auto frame = std::make_unique<Frame>();
        frame->owner = this;
        frame->screen = request.screens[index];
        frame->output = outputs[index];
        if (frame->output) {
            // Without the pointer: the editor draws its own.
            frame->frame =
                zwlr_screencopy_manager_v1_capture_output(manager, 0, frame->output->output);
            zwlr_screencopy_frame_v1_add_listener(frame->frame, &Frame::listener, frame.get());
        } else {
            frame->done = true;
        }
        request.frames.push_back(std::move(frame));
    }
    deadline.start();
    connection->flush();
}

void WaylandScreenGrabber::copy(Frame& frame)
{
    if (frame.done || !frame.frame || !frame.output)
        return;
    if (!frame.offered) {
        fail(QStringLiteral("Wayland 混成器只以 Lumaquill 读不了的像素格式提供显示器“%1”的画面。")
                 .arg(screenName(frame.screen, frame.output)));
        return;
    }
    QString error;
    Buffer* buffer =
        bufferFor(frame.output, frame.format, frame.width, frame.height, frame.stride, &error);
    if (!buffer) {
        fail(QStringLiteral("无法为显示器“%1”的画面准备共享内存：%2")
                 .arg(screenName(frame.screen, frame.output), error));
        return;
    }
    frame.target = buffer;
    buffer->copying = true;
    zwlr_screencopy_frame_v1_copy(frame.frame, buffer->buffer);
    connection->flush();
}

void WaylandScreenGrabber::frameReady(Frame& frame)
{
    zwlr_screencopy_frame_v1_destroy(frame.frame);
    frame.frame = nullptr;
    frame.done = true;
    if (frame.target)
        frame.target->copying = false;
    if (!active->warmUp) {
        if (!frame.target) {
            fail(QStringLiteral("显示器“%1”的画面丢失了。")
                     .arg(screenName(frame.screen, frame.output)));
            return;
        }
        frame.image = pictureOf(*frame.target, frame.yInvert);
        if (frame.image.isNull()) {
            fail(QStringLiteral("无法读取显示器“%1”的画面。")
                     .arg(screenName(frame.screen, frame.output)));
            return;
        }
        frame.image = ScreenCopyPixels::upright(std::move(frame.image), frame.output->transform);
    }
    finishIfDone();
}

// An output the compositor will not copy (sway refuses a disabled one, which stays announced
// and keeps its QScreen) gets no picture, and the capture goes on over the others; only when
// no output at all could be copied does the grab fail, with the reason.
void WaylandScreenGrabber::frameFailed(Frame& frame)
{
    zwlr_screencopy_frame_v1_destroy(frame.frame);
    frame.frame = nullptr;
    frame.done = true;
    if (frame.target)
        frame.target->copying = false;
    frame.target = nullptr;
    frame.image = QImage();
    if (active->refusal.isEmpty())
        active->refusal = QStringLiteral("Wayland 混成器没能复制显示器“%1”的画面。")
                              .arg(screenName(frame.screen, frame.output));
    finishIfDone();
}

void WaylandScreenGrabber::finishIfDone()
{
    if (!active)
        return;
    bool anyPicture = false;
    for (const auto& frame : active->frames) {
        if (!frame->done)
            return;
        anyPicture = anyPicture || !frame->image.isNull();
    }
    if (!anyPicture && !active->refusal.isEmpty() && !active->warmUp) {
        fail(active->refusal);
        return;
    }
    deadline.stop();
    const std::unique_ptr<Request> finished = std::move(active);
    if (!finished->warmUp) {
        std::vector<GrabbedScreen> screens;
        screens.reserve(finished->frames.size());
        for (const auto& frame : finished->frames)
            screens.push_back(GrabbedScreen{frame->screen, std::move(frame->image)});
        answer(finished->context, std::move(finished->done),
               GrabResult::grabbed(std::move(screens)));
    }
    startNext();
}

void WaylandScreenGrabber::fail(const QString& error)
{
    if (!active)
        return;
    deadline.stop();
    const std::unique_ptr<Request> failed = std::move(active);
    // A warm-up never fails anyone: the real grab meets the same trouble and reports it.
    if (!failed->warmUp)
        answer(failed->context, std::move(failed->done), GrabResult::failed(error));
    startNext();
}

// An output unplugged while its copy is under way leaves a null picture: the caller drops
// that screen, whose QScreen goes away through Qt's own connection.
void WaylandScreenGrabber::outputRemoved(WaylandConnection::Output* output)
{
    if (!active) {
        releaseBuffer(output);
        return;
    }
    for (const auto& frame : active->frames) {
        if (frame->output != output)
            continue;
        if (frame->frame) {
            zwlr_screencopy_frame_v1_destroy(frame->frame);
            frame->frame = nullptr;
        }
        frame->output = nullptr;
        frame->target = nullptr;
        frame->image = QImage();
        frame->done = true;
    }
    // Once no frame refers to them: the buffers go with the output.
    releaseBuffer(output);
    finishIfDone();
}

WaylandScreenGrabber::Buffer*
WaylandScreenGrabber::bufferFor(const WaylandConnection::Output* output, std::uint32_t format,
                                std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                                QString* error)
{
    Buffer* free = nullptr;
    for (const auto& kept : buffers) {
        if (kept->output == output && kept->format == format && kept->width == width &&
            kept->height == height && kept->stride == stride && kept->isFree()) {
            free = kept.get();
            break;
        }
    }
    // One buffer per output is kept: others made while a picture was lent out, and any of the
    // output's old mode, are of no further use once free.
    buffers.erase(std::remove_if(buffers.begin(), buffers.end(),
                                 [output, free](const auto& buffer) {
                                     return buffer->output == output && buffer.get() != free &&
                                            buffer->isFree();
                                 }),
                  buffers.end());
    if (free)
        return free;

    const std::uint64_t size = std::uint64_t(stride) * height;
    if (width == 0 || height == 0 || stride < std::uint64_t(width) * 4 ||
        size > largestBufferBytes) {
        *error = QStringLiteral("混成器给出的画面尺寸不合理（%1×%2，每行 %3 字节）。")
                     .arg(width)
                     .arg(height)
                     .arg(stride);
        return nullptr;
    }
    const int file = memfd_create("lumaquill-screen-copy", MFD_CLOEXEC);
    if (file < 0 || ftruncate(file, off_t(size)) < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        if (file >= 0)
            close(file);
        return nullptr;
    }
    auto buffer = std::make_unique<Buffer>();
    buffer->output = output;
    buffer->format = format;
    buffer->width = width;
    buffer->height = height;
    buffer->stride = stride;
    buffer->memory->size = std::size_t(size);
    buffer->memory->data =
        mmap(nullptr, buffer->memory->size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (buffer->memory->data == MAP_FAILED) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        close(file);
        return nullptr;
    }
    buffer->pool = wl_shm_create_pool(shm, file, std::int32_t(size));
    // The compositor holds its own reference to the file from here on.
    close(file);
    buffer->buffer = wl_shm_pool_create_buffer(buffer->pool, 0, std::int32_t(width),
                                               std::int32_t(height), std::int32_t(stride), format);
    buffers.push_back(std::move(buffer));
    return buffers.back().get();
}

// The output's picture in the buffer's own memory, which the picture keeps until it is gone;
// null when the pixels cannot be read.
QImage WaylandScreenGrabber::pictureOf(Buffer& buffer, bool yInvert)
{
    auto* data = static_cast<uchar*>(buffer.memory->data);
    if (!ScreenCopyPixels::makeReadable(data, int(buffer.width), int(buffer.height),
                                        int(buffer.stride), buffer.format, yInvert))
        return QImage();
    // Released from whichever thread lets go of the picture last: only the mapping goes then,
    // never a Wayland object.
    auto* keeper = new std::shared_ptr<Memory>(buffer.memory);
    return QImage(
        data, int(buffer.width), int(buffer.height), qsizetype(buffer.stride), QImage::Format_RGB32,
        [](void* kept) { delete static_cast<std::shared_ptr<Memory>*>(kept); }, keeper);
}

void WaylandScreenGrabber::releaseBuffer(const WaylandConnection::Output* output)
{
    buffers.erase(std::remove_if(buffers.begin(), buffers.end(),
                                 [output](const auto& buffer) { return buffer->output == output; }),
                  buffers.end());
}

} // namespace lumaquill
