#pragma once

// What the pin window and pin view tests share: a plain picture and the settings a pin is made
// with.

#include "core/PointImage.h"
#include "core/Settings.h"

#include <QColor>
#include <QImage>
#include <QSizeF>

namespace lumaquill::fixtures {

inline PointImage solidImage(QSizeF points, QColor color = Qt::darkCyan)
{
    QImage pixels(points.toSize(), QImage::Format_ARGB32_Premultiplied);
    pixels.fill(color);
    return {pixels, points};
}

inline Settings testSettings()
{
    return Settings(QStringLiteral("/tmp/lumaquill-pin-test"));
}

} // namespace lumaquill::fixtures
