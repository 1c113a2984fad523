#pragma once

#include <QColor>
#include <QString>

#include <array>

namespace lumaquill::Palette {

// One colour a new mark can take, with the name read out for its swatch.
struct AnnotationColor {
    QColor color;
    QString name;
};

// Pink, red, orange, yellow, green, blue, black, white: fixed sRGB values, the same on every
// desktop theme, so a mark looks the same in the editor and in the exported image.
const std::array<AnnotationColor, 8>& annotationColors();

// The colour new marks start with (pink).
QColor defaultAnnotationColor();

// The desktop's highlight colour: selection outline, handles, the active tool.
QColor accent();

} // namespace lumaquill::Palette
