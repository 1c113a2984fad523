#include "platform/QtScreenGrabber.h"

#include <QPixmap>
#include <QScreen>

#include <stdexcept>

namespace lumaquill {

QImage QtScreenGrabber::grab(QScreen* screen)
{
    if (!screen)
        throw std::runtime_error("No screen to capture.");
    QImage image = screen->grabWindow(0).toImage();
    if (image.isNull())
        throw std::runtime_error("The screen \"" + screen->name().toStdString() +
                                 "\" could not be read.");
    // Same shape as every other backend: opaque pixels, no scale attached.
    image.convertTo(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

} // namespace lumaquill
