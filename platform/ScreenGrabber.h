#pragma once

#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace lumaquill {

class ScreenBackdrop;

// One display's frozen picture.
struct GrabbedScreen {
    // Null once the display was unplugged while the answer was on its way.
    QPointer<QScreen> screen;
    // Full pixel size, Format_RGB32 with every alpha byte 0xff, devicePixelRatio 1: plain
    // pixels that the caller pairs with the screen's size in points.
    QImage image;
    // The same picture where the screen is drawn, for the capture window's first frame;
    // null where the platform keeps none.
    std::shared_ptr<ScreenBackdrop> backdrop = {};
};

// The answer to one grab request.
struct GrabResult {
    enum class Status {
        // screens holds one picture per requested screen, in the order asked.
        grabbed,
        // error says why, for the user.
        failed,
        // The desktop or the user declined to let the screen be read (a permission dialogue);
        // the caller explains how to allow it.
        refused,
    };

    Status status = Status::failed;
    std::vector<GrabbedScreen> screens;
    QString error;

    static GrabResult grabbed(std::vector<GrabbedScreen> screens);
    static GrabResult failed(const QString& error);
    static GrabResult refused();
};

using GrabCallback = std::function<void(GrabResult)>;

// Takes the frozen pictures of the displays. A desktop portal answers after hundreds of
// milliseconds, X11 within a few: both through the same request and answer, so the caller
// never waits in a nested event loop.
class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;

    // Asks for the pictures of screens, each at full pixel size, without the pointer. The
    // answer comes from the event loop, never from inside this call, and only while context
    // lives: a requester that is gone by then gets nothing (no answer without a context).
    // Screens are read when asked, not when answered.
    virtual void grab(std::vector<QScreen*> screens, QObject* context, GrabCallback done) = 0;

    // Whatever the first grab of a process would otherwise pay for (connections, buffers,
    // code paths), done ahead while the application idles. Never asks the user anything and
    // never fails: a real grab reports the same trouble when it comes.
    virtual void prepare() {}

    // Gives back what is kept for the next grab (memory shared with the display server), once
    // a capture has ended: an idle tray process should not hold screen-sized buffers. The next
    // grab makes them again. Ignored while a grab is under way.
    virtual void release() {}

    // Whether this desktop lets the application read the screen (always, on X11).
    virtual bool hasCapturePermission() { return true; }
    virtual bool requestCapturePermission() { return true; }

    // The system page where the permission is granted, where the desktop has one.
    virtual std::optional<QUrl> permissionsPage() const { return std::nullopt; }

protected:
    // Reads every screen now through read, which throws std::exception with a text for the
    // user; the first failure ends the request.
    static GrabResult readEach(const std::vector<QScreen*>& screens,
                               const std::function<QImage(QScreen*)>& read);

    // Hands result to done at the next turn of context's event loop, unless context is gone
    // by then.
    static void answer(QObject* context, GrabCallback done, GrabResult result);
};

} // namespace lumaquill
