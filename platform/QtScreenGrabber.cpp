#include "platform/QtScreenGrabber.h"

#include "core/LargeImage.h"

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
    // Same shape as every other backend: opaque pixels, no scale attached. A conversion makes
    // a second screen-sized picture; it goes where the other backends put theirs.
    image.setDevicePixelRatio(1);
    if (image.format() == QImage::Format_RGB32)
        return image;
    QImage opaque = LargeImage::copy(image, image.rect(), QImage::Format_RGB32);
    if (opaque.isNull())
        throw std::runtime_error("Not enough memory for a screenshot.");
    return opaque;
}

} // namespace lumaquill
