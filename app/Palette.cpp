/*
 * Serves the fixed colours for annotations from a table that is built once and shared by
 * reference. The default colour is the table's first entry, so reordering the table changes it.
 * accent reads the application's palette on every call, so it follows a change of desktop theme.
 */
#include "app/Palette.h"

#include <QGuiApplication>
#include <QPalette>

namespace lumaquill::Palette {

const std::array<AnnotationColor, 8>& annotationColors()
{
    static const std::array<AnnotationColor, 8> colors{{
        {QColor(255, 55, 120), QStringLiteral("粉色")},
        {QColor(235, 50, 45), QStringLiteral("红色")},
        {QColor(255, 145, 0), QStringLiteral("橙色")},
        {QColor(255, 205, 0), QStringLiteral("黄色")},
        {QColor(45, 190, 85), QStringLiteral("绿色")},
        {QColor(20, 115, 235), QStringLiteral("蓝色")},
        {QColor(0, 0, 0), QStringLiteral("黑色")},
        {QColor(255, 255, 255), QStringLiteral("白色")},
    }};
    return colors;
}

QColor defaultAnnotationColor()
{
    return annotationColors().front().color;
}

QColor accent()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

} // namespace lumaquill::Palette
