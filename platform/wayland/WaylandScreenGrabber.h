#pragma once

#include "platform/ScreenGrabber.h"
#include "platform/wayland/WaylandConnection.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct wl_shm;
struct zwlr_screencopy_manager_v1;
struct zwlr_screencopy_frame_v1;

namespace lumaquill {

// Reads each output through wlr-screencopy (sway, Hyprland, river, labwc, wayfire) into a
// shared-memory buffer kept per output, so that after the first capture the compositor only
// copies its pixels into memory that is already there, and the picture handed out is that
// memory itself, not a copy of it. Each screen is matched to its output
// by name. Pictures come at the output's full pixel size, turned upright as the output shows
// them. The requests of one grab go out together and are answered from the event loop; grabs
// asked for meanwhile wait their turn, since they share the buffers.
class WaylandScreenGrabber final : public QObject, public ScreenGrabber {
    Q_OBJECT

public:
    // connection must offer zwlr_screencopy_manager_v1 (see offersScreenCopy).
    explicit WaylandScreenGrabber(std::shared_ptr<WaylandConnection> connection);
    ~WaylandScreenGrabber() override;

    static bool offersScreenCopy(const WaylandConnection& connection);

    void grab(std::vector<QScreen*> screens, QObject* context, GrabCallback done) override;
    // Copies every output once: the buffers are allocated and the compositor's first copy
    // is paid for.
    void prepare() override;
    // The kept buffers go; the compositor lets go of its side when it sees them destroyed.
    void release() override;

private:
    struct Memory;
    struct Buffer;
    struct Frame;
    struct Request;

    void startNext();
    void capture(Request& request);
    void copy(Frame& frame);
    void frameFailed(Frame& frame);
    void frameReady(Frame& frame);
    void finishIfDone();
    void fail(const QString& error);
    void outputRemoved(WaylandConnection::Output* output);
    Buffer* bufferFor(const WaylandConnection::Output* output, std::uint32_t format,
                      std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                      QString* error);
    void releaseBuffer(const WaylandConnection::Output* output);
    static QImage pictureOf(Buffer& buffer, bool yInvert);

    std::shared_ptr<WaylandConnection> connection;
    zwlr_screencopy_manager_v1* manager = nullptr;
    std::uint32_t managerVersion = 0;
    wl_shm* shm = nullptr;
    std::vector<std::unique_ptr<Buffer>> buffers;
    std::deque<std::unique_ptr<Request>> queue;
    // The request whose frames are out, or null.
    std::unique_ptr<Request> active;
    QTimer deadline;
};

} // namespace lumaquill
