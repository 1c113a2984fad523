#include "platform/QtScreenGrabber.h"

#include "core/LargeImage.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <stdexcept>
#include <string>

namespace lumaquill {

void QtScreenGrabber::grab(std::vector<QScreen*> screens, QObject* context, GrabCallback done)
{
    answer(context, std::move(done),
           readEach(screens, [this](QScreen* screen) { return grabScreen(screen); }));
}

void QtScreenGrabber::prepare()
{
    // Qt's first read in a process takes ten times longer than the ones after it.
    const QList<QScreen*> screens = QGuiApplication::screens();
    readEach({screens.begin(), screens.end()},
             [this](QScreen* screen) { return grabScreen(screen); });
}

QImage QtScreenGrabber::grabScreen(QScreen* screen)
{
    if (!screen)
        throw std::runtime_error("没有要截图的屏幕。");
    QImage image = screen->grabWindow(0).toImage();
    if (image.isNull())
        throw std::runtime_error(
            QStringLiteral("无法读取屏幕“%1”的画面。").arg(screen->name()).toStdString());
    // Same shape as every other backend: opaque pixels, no scale attached. A conversion makes
    // a second screen-sized picture; it goes where the other backends put theirs.
    image.setDevicePixelRatio(1);
    if (image.format() == QImage::Format_RGB32)
        return image;
    QImage opaque = LargeImage::copy(image, image.rect(), QImage::Format_RGB32);
    if (opaque.isNull())
        throw std::runtime_error("内存不足，放不下 " + std::to_string(image.width()) + "×" +
                                 std::to_string(image.height()) + " 像素的截图。");
    return opaque;
}

} // namespace lumaquill
