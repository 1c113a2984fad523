#include "platform/x11/X11ScreenGrabber.h"

#include "core/LargeImage.h"
#include "platform/QtScreenGrabber.h"
#include "platform/x11/X11Backdrop.h"
#include "platform/x11/XcbReply.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QtEndian>

#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <system_error>
#include <thread>

namespace lumaquill {

namespace {

constexpr std::uint32_t opaque = 0xff000000u;
constexpr std::size_t bytesPerPixel = 4;
// A screen is read through the shared segment a band of rows at a time: kept between
// captures, a segment of two bands costs an idle process 2 MiB instead of a whole screen,
// and the server fills one band while the other is copied out.
constexpr std::size_t bandBytes = std::size_t(1) << 20;

std::string errorName(int code)
{
    switch (code) {
    case XCB_WINDOW:
        return "BadWindow";
    case XCB_VALUE:
        return "BadValue";
    case XCB_MATCH:
        return "BadMatch";
    case XCB_DRAWABLE:
        return "BadDrawable";
    case XCB_ACCESS:
        return "BadAccess";
    case XCB_ALLOC:
        return "BadAlloc";
    case XCB_IMPLEMENTATION:
        return "BadImplementation";
    default:
        return "错误 " + std::to_string(code);
    }
}

// The user's message: which screen, then why (the X server's own name for its error, where
// it gave one, stays as it is).
std::runtime_error cannotRead(QScreen* screen, const std::string& reason)
{
    return std::runtime_error("无法读取屏幕“" + screen->name().toStdString() + "”的画面：" +
                              reason);
}

std::runtime_error serverRefused(const QRect& rect, const xcb_generic_error_t* error)
{
    return std::runtime_error(
        "X 服务器未能读出区域 " + std::to_string(rect.width()) + "×" +
        std::to_string(rect.height()) + "+" + std::to_string(rect.x()) + "+" +
        std::to_string(rect.y()) +
        (error ? "（X " + errorName(error->error_code) + "）。" : "（与 X 服务器的连接已断开）。"));
}

const char* const fewerPixels = "X 服务器送来的像素少于屏幕所含的像素。";

// True when the root window's pixels are 32-bit words laid out as QImage::Format_RGB32
// expects them (0x??RRGGBB in this machine's byte order), so they can be taken as they are.
bool hasDirectPixels(const xcb_setup_t* setup, const xcb_screen_t* xScreen)
{
    const bool serverLittleEndian = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    if (serverLittleEndian != (Q_BYTE_ORDER == Q_LITTLE_ENDIAN))
        return false;

    bool thirtyTwoBits = false;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem;
         xcb_format_next(&format)) {
        if (format.data->depth == xScreen->root_depth)
            thirtyTwoBits = format.data->bits_per_pixel == 32;
    }
    if (!thirtyTwoBits)
        return false;

    for (auto depth = xcb_screen_allowed_depths_iterator(xScreen); depth.rem;
         xcb_depth_next(&depth)) {
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual)) {
            if (visual.data->visual_id != xScreen->root_visual)
                continue;
            return visual.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                   visual.data->red_mask == 0xff0000 && visual.data->green_mask == 0xff00 &&
                   visual.data->blue_mask == 0xff;
        }
    }
    return false;
}

bool queryExtension(xcb_connection_t* connection, xcb_extension_t* extension)
{
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection, extension);
    return data && data->present;
}

// X leaves the byte beside the colour undefined at depth 24; Format_RGB32 needs it at 0xff, or
// a later conversion to a format with alpha turns the screenshot transparent.
void copyOpaque(const std::uint32_t* source, std::uint32_t* target, std::size_t count)
{
    for (std::size_t index = 0; index < count; ++index)
        target[index] = source[index] | opaque;
}

QImage newImage(const QRect& rect)
{
    QImage image = LargeImage::allocate(rect.size(), QImage::Format_RGB32);
    if (image.isNull())
        throw std::runtime_error("内存不足，放不下 " + std::to_string(rect.width()) + "×" +
                                 std::to_string(rect.height()) + " 像素的截图。");
    return image;
}

} // namespace

struct X11ScreenGrabber::Segment {
    xcb_shm_seg_t id = 0;
    void* address = nullptr;
    std::size_t size = 0;
};

X11ScreenGrabber::X11ScreenGrabber(xcb_connection_t* connection, bool allowSharedMemory)
    : connection(connection), monitors(connection), qtFallback(std::make_unique<QtScreenGrabber>())
{
    if (allowSharedMemory && queryExtension(connection, &xcb_shm_id)) {
        sharedMemory =
            waitForReply(xcb_shm_query_version_reply, connection, xcb_shm_query_version(connection))
                .reply != nullptr;
    }
    backdrops = X11Backdrop::supported(connection);
}

X11ScreenGrabber::~X11ScreenGrabber()
{
    releaseSegment();
}

void X11ScreenGrabber::grab(std::vector<QScreen*> screens, QObject* context, GrabCallback done)
{
    std::vector<std::shared_ptr<ScreenBackdrop>> kept;
    GrabResult result = readEach(screens, [&](QScreen* screen) {
        std::shared_ptr<ScreenBackdrop> backdrop;
        QImage image = grabScreen(screen, &backdrop);
        kept.push_back(std::move(backdrop));
        return image;
    });
    for (std::size_t index = 0; index < result.screens.size() && index < kept.size(); ++index)
        result.screens[index].backdrop = std::move(kept[index]);
    // Screen-sized pictures are being edited now; the band segment is made again next time.
    releaseSegment();
    answer(context, std::move(done), std::move(result));
}

void X11ScreenGrabber::prepare()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    readEach({screens.begin(), screens.end()},
             [this](QScreen* screen) { return grabScreen(screen); });
    // Made again by the first capture, for one round trip: 2 MiB less for an idle process.
    release();
}

void X11ScreenGrabber::release()
{
    releaseSegment();
}

QImage X11ScreenGrabber::grabScreen(QScreen* screen)
{
    return grabScreen(screen, nullptr);
}

QImage X11ScreenGrabber::grabScreen(QScreen* screen, std::shared_ptr<ScreenBackdrop>* backdrop)
{
    if (!screen)
        throw std::runtime_error("没有要截图的屏幕。");
    if (xcb_connection_has_error(connection))
        throw cannotRead(screen, "与 X 服务器的连接已断开。");
    const X11Monitors::Area area = monitors.locate(screen);
    if (!area.xScreen)
        throw cannotRead(screen, "它不在这个 X 显示上。");
    if (!hasDirectPixels(xcb_get_setup(connection), area.xScreen))
        return qtFallback->grabScreen(screen);
    try {
        return readRoot(area, backdrop);
    } catch (const std::runtime_error& reason) {
        throw cannotRead(screen, reason.what());
    }
}

QImage X11ScreenGrabber::readRoot(const X11Monitors::Area& area,
                                  std::shared_ptr<ScreenBackdrop>* backdrop)
{
    // The root can have been resized since connecting, so ask for its size now.
    const xcb_window_t root = area.xScreen->root;
    const XcbReply<xcb_get_geometry_reply_t> geometry =
        waitForReply(xcb_get_geometry_reply, connection, xcb_get_geometry(connection, root)).reply;
    if (!geometry)
        throw std::runtime_error("X 服务器没有告知根窗口的大小。");
    const QRect rect = area.rect.intersected(QRect(0, 0, geometry->width, geometry->height));
    if (rect.isEmpty())
        throw std::runtime_error("它在 X 显示的范围之外。");

    if (backdrop && backdrops && !composited(area.xScreen)) {
        // Held until the capture window covers the screen: nothing changes on it meanwhile,
        // so every band is of one moment, and the window keeps that very picture under its
        // veil.
        std::shared_ptr<X11ServerGrab> grab = heldServer.lock();
        if (!grab) {
            grab = std::make_shared<X11ServerGrab>(connection);
            heldServer = grab;
        }
        QImage image = sharedMemory ? grabShared(root, rect) : grabPlain(root, rect);
        *backdrop = std::make_shared<X11Backdrop>(connection, std::move(grab), rect.size(),
                                                  area.xScreen->root_depth,
                                                  renderFormat(area.xScreen->root_depth));
        return image;
    }
    if (backdrop && backdrops) {
        if (const xcb_pixmap_t copy = copyToPixmap(area.xScreen, rect)) {
            // Held before the read, so that a failing read frees the pixmap with it.
            *backdrop = std::make_shared<X11Backdrop>(connection, copy, rect.size(),
                                                      area.xScreen->root_depth,
                                                      renderFormat(area.xScreen->root_depth));
            const QRect whole(QPoint(0, 0), rect.size());
            return sharedMemory ? grabShared(copy, whole) : grabPlain(copy, whole);
        }
    }
    return sharedMemory ? grabShared(root, rect) : grabPlain(root, rect);
}

std::optional<xcb_render_pictformat_t> X11ScreenGrabber::renderFormat(std::uint8_t depth)
{
    auto known = renderFormats.find(depth);
    if (known == renderFormats.end())
        known = renderFormats.emplace(depth, X11Backdrop::directFormat(connection, depth)).first;
    return known->second;
}

bool X11ScreenGrabber::composited(const xcb_screen_t* xScreen)
{
    int number = 0;
    for (auto root = xcb_setup_roots_iterator(xcb_get_setup(connection)); root.rem;
         xcb_screen_next(&root), ++number) {
        if (root.data->root == xScreen->root)
            break;
    }
    auto atom = compositorAtoms.find(number);
    if (atom == compositorAtoms.end()) {
        const std::string name = "_NET_WM_CM_S" + std::to_string(number);
        const XcbReply<xcb_intern_atom_reply_t> interned =
            waitForReply(xcb_intern_atom_reply, connection,
                         xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.data()))
                .reply;
        // Unknown counts as composited: the pixmap shows right either way.
        if (!interned)
            return true;
        atom = compositorAtoms.emplace(number, interned->atom).first;
    }
    const XcbReply<xcb_get_selection_owner_reply_t> owner =
        waitForReply(xcb_get_selection_owner_reply, connection,
                     xcb_get_selection_owner(connection, atom->second))
            .reply;
    return !owner || owner->owner != XCB_NONE;
}

xcb_pixmap_t X11ScreenGrabber::copyToPixmap(const xcb_screen_t* xScreen, const QRect& rect)
{
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    if (checkRequest(connection, xcb_create_pixmap_checked(
                                     connection, xScreen->root_depth, pixmap, xScreen->root,
                                     std::uint16_t(rect.width()), std::uint16_t(rect.height()))))
        return 0;
    // The root's own pixels and every window's above them, as on the screen.
    const xcb_gcontext_t context = xcb_generate_id(connection);
    const std::uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
    xcb_create_gc(connection, context, pixmap, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES,
                  values);
    xcb_copy_area(connection, xScreen->root, pixmap, context, std::int16_t(rect.x()),
                  std::int16_t(rect.y()), 0, 0, std::uint16_t(rect.width()),
                  std::uint16_t(rect.height()));
    xcb_free_gc(connection, context);
    return pixmap;
}

QRect X11ScreenGrabber::pixelRect(QScreen* screen) const
{
    return monitors.locate(screen).rect;
}

QRect X11ScreenGrabber::geometryInPixels(QScreen* screen)
{
    return X11Monitors::geometryInPixels(screen);
}

QImage X11ScreenGrabber::grabShared(xcb_drawable_t drawable, const QRect& rect)
{
    const std::size_t rowBytes = std::size_t(rect.width()) * bytesPerPixel;
    const int bandRows = int(std::max<std::size_t>(1, bandBytes / rowBytes));
    const std::size_t bandSize = std::size_t(bandRows) * rowBytes;
    if (!reserveSegment(2 * bandSize)) {
        // The server cannot reach our memory (another machine, or no SysV shared memory).
        sharedMemory = false;
        return grabPlain(drawable, rect);
    }
    const auto offsetOf = [&](int top) { return std::size_t(top / bandRows % 2) * bandSize; };
    const auto request = [&](int top) {
        const int rows = std::min(bandRows, rect.height() - top);
        return xcb_shm_get_image(connection, drawable, rect.x(), rect.y() + top, rect.width(), rows,
                                 ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id,
                                 std::uint32_t(offsetOf(top)));
    };

    QImage image = newImage(rect);
    // The kernel clears each fresh page of the picture before the first write to it: a
    // thread of its own does that ahead of the copy below, on another core, while the server
    // and this thread move the pixels.
    uchar* const pixels = image.bits();
    const auto bytes = std::size_t(image.sizeInBytes());
    std::thread clearing;
    try {
        clearing = std::thread([pixels, bytes] { madvise(pixels, bytes, MADV_POPULATE_WRITE); });
    } catch (const std::system_error&) {
        // No thread to spare: the copy takes the faults itself.
    }
    const auto joined = qScopeGuard([&clearing] {
        if (clearing.joinable())
            clearing.join();
    });
    xcb_shm_get_image_cookie_t next = request(0);
    for (int top = 0; top < rect.height(); top += bandRows) {
        const int rows = std::min(bandRows, rect.height() - top);
        const xcb_shm_get_image_cookie_t cookie = next;
        const bool more = top + bandRows < rect.height();
        if (more)
            next = request(top + bandRows);
        const auto [reply, error] = waitForReply(xcb_shm_get_image_reply, connection, cookie);
        const std::size_t bytes = std::size_t(rows) * rowBytes;
        if (!reply || reply->size < bytes) {
            if (more)
                xcb_discard_reply(connection, next.sequence);
            if (!reply)
                throw serverRefused(rect, error.get());
            throw std::runtime_error(fewerPixels);
        }
        // Rows of Format_RGB32 follow each other without padding, as they do in the segment.
        copyOpaque(reinterpret_cast<const std::uint32_t*>(
                       static_cast<const uchar*>(segment->address) + offsetOf(top)),
                   reinterpret_cast<std::uint32_t*>(image.scanLine(top)),
                   std::size_t(rows) * std::size_t(rect.width()));
    }
    return image;
}

QImage X11ScreenGrabber::grabPlain(xcb_drawable_t drawable, const QRect& rect)
{
    auto [reply, error] =
        waitForReply(xcb_get_image_reply, connection,
                     xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, rect.x(),
                                   rect.y(), rect.width(), rect.height(), ~0u));
    if (!reply)
        throw serverRefused(rect, error.get());
    const std::size_t pixelCount = std::size_t(rect.width()) * std::size_t(rect.height());
    if (std::size_t(xcb_get_image_data_length(reply.get())) < pixelCount * bytesPerPixel)
        throw std::runtime_error(fewerPixels);

    // The reply is ours: make it opaque where it lies and hand it to the image, no copy.
    auto* pixels = reinterpret_cast<std::uint32_t*>(xcb_get_image_data(reply.get()));
    copyOpaque(pixels, pixels, pixelCount);
    QImage image(
        reinterpret_cast<uchar*>(pixels), rect.width(), rect.height(),
        qsizetype(rect.width()) * qsizetype(bytesPerPixel), QImage::Format_RGB32,
        [](void* buffer) { std::free(buffer); }, reply.get());
    if (image.isNull())
        throw std::runtime_error("内存不足，放不下这张截图。");
    reply.release();
    return image;
}

bool X11ScreenGrabber::reserveSegment(std::size_t bytes)
{
    if (segment && segment->size >= bytes)
        return true;
    releaseSegment();

    const int shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmId < 0)
        return false;
    void* address = shmat(shmId, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(shmId, IPC_RMID, nullptr);
        return false;
    }
    const xcb_shm_seg_t id = xcb_generate_id(connection);
    const XcbError error =
        checkRequest(connection, xcb_shm_attach_checked(connection, id, shmId, false));
    // Marked for removal at once: it lives while the server and we are attached, and goes
    // away by itself if either side dies.
    shmctl(shmId, IPC_RMID, nullptr);
    if (error) {
        shmdt(address);
        return false;
    }
    segment = std::make_unique<Segment>(Segment{id, address, bytes});
    return true;
}

void X11ScreenGrabber::releaseSegment()
{
    if (!segment)
        return;
    // Once the application is gone its connection is closed and the server detached for us.
    if (QGuiApplication::instance() && !xcb_connection_has_error(connection)) {
        xcb_shm_detach(connection, segment->id);
        xcb_flush(connection);
    }
    shmdt(segment->address);
    segment.reset();
}

} // namespace lumaquill
