#include "platform/ScreenGrabber.h"

#include <QMetaObject>
#include <QObject>

#include <exception>

namespace lumaquill {

GrabResult GrabResult::grabbed(std::vector<GrabbedScreen> screens)
{
    GrabResult result;
    result.status = Status::grabbed;
    result.screens = std::move(screens);
    return result;
}

GrabResult GrabResult::failed(const QString& error)
{
    GrabResult result;
    result.status = Status::failed;
    result.error = error;
    return result;
}

GrabResult GrabResult::refused()
{
    GrabResult result;
    result.status = Status::refused;
    return result;
}

GrabResult ScreenGrabber::readEach(const std::vector<QScreen*>& screens,
                                   const std::function<QImage(QScreen*)>& read)
{
    if (screens.empty())
        return GrabResult::failed(QStringLiteral("没有找到可截图的显示器。"));
    std::vector<GrabbedScreen> grabbed;
    grabbed.reserve(screens.size());
    try {
        for (QScreen* screen : screens)
            grabbed.push_back(GrabbedScreen{screen, read(screen)});
    } catch (const std::exception& error) {
        return GrabResult::failed(QString::fromUtf8(error.what()));
    }
    return GrabResult::grabbed(std::move(grabbed));
}

void ScreenGrabber::answer(QObject* context, GrabCallback done, GrabResult result)
{
    if (!context || !done)
        return;
    // Posted to the context rather than called here: the caller finishes its own step first
    // (a grab asked for from inside a key event or a timer never re-enters its requester),
    // and Qt drops the call with the context, so an answer never reaches a requester that
    // is gone.
    QMetaObject::invokeMethod(
        context,
        [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
        Qt::QueuedConnection);
}

} // namespace lumaquill
