/*
 * Reads and writes "WxH+X+Y" regions and builds one opaque picture out of several screens' images.
 * pixelsPerPoint picks the densest screen's ratio, regionUnitsPerPoint turns it into the
 * platform's region units, bounds unites the screens' geometries, and compose paints each screen
 * into a black picture of an area at a chosen scale. None of these functions keeps state between
 * calls.
 */
#include "DesktopPicture.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace lumaquill {

namespace {

// Far beyond any desktop; keeps the arithmetic of a region within int.
constexpr int largestCoordinate = 1'000'000;

} // namespace

std::optional<QRect> DesktopPicture::parseRegion(const QString& text)
{
    // Built once and anchored, so the whole text must match; at most seven digits keeps toInt
    // within int and rules out signs, so x and y cannot be negative.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{1,7})x([0-9]{1,7})\\+([0-9]{1,7})\\+([0-9]{1,7})")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int width = match.captured(1).toInt();
    const int height = match.captured(2).toInt();
    const int x = match.captured(3).toInt();
    const int y = match.captured(4).toInt();
    // Seven digits reach 9,999,999, past largestCoordinate, so the upper bounds still need
    // checking; "0x600+0+0" fails on width.
    if (width < 1 || height < 1 || width > largestCoordinate || height > largestCoordinate ||
        x > largestCoordinate || y > largestCoordinate)
        return std::nullopt;
    return QRect(x, y, width, height);
}

QString DesktopPicture::formatRegion(const QRect& region)
{
    // Filled in argument order, so QRect(100, 50, 800, 600) gives "800x600+100+50", which
    // parseRegion reads back unchanged.
    return QStringLiteral("%1x%2+%3+%4")
        .arg(region.width())
        .arg(region.height())
        .arg(region.x())
        .arg(region.y());
}

double DesktopPicture::pixelsPerPoint(const std::vector<ScreenPicture>& screens)
{
    // Starts at 1, so no screens or only empty geometries give 1; an empty geometry is skipped
    // before it could divide by zero. A 1440-point screen with a 2880-pixel image gives 2.0.
    double scale = 1;
    for (const ScreenPicture& screen : screens)
        if (!screen.geometry.isEmpty())
            scale = std::max(scale, double(screen.image.width()) / screen.geometry.width());
    return scale;
}

double DesktopPicture::regionUnitsPerPoint(double pixelsPerPoint)
{
    // The X server knows only pixels, and Qt's points there are its pixels over the scale.
    return QGuiApplication::platformName() == QLatin1String("xcb") ? pixelsPerPoint : 1.0;
}

QRect DesktopPicture::bounds(const std::vector<ScreenPicture>& screens)
{
    // A default QRect is null and united() with a null rect returns the other, so the first screen
    // seeds the union and no screens give a null rect.
    QRect all;
    for (const ScreenPicture& screen : screens)
        all = all.united(screen.geometry);
    return all;
}

QImage DesktopPicture::compose(const std::vector<ScreenPicture>& screens, const QRectF& area,
                               double scale)
{
    // Each side is rounded on its own: 800.5 points at scale 1.5 is 1200.75, so 1201 pixels.
    const QSize size(int(std::lround(area.width() * scale)),
                     int(std::lround(area.height() * scale)));
    QImage picture(size, QImage::Format_RGB32);
    // A null picture (empty size, or one too large to allocate) is returned without opening a
    // painter on it.
    if (picture.isNull())
        return picture;
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const ScreenPicture& screen : screens) {
        // Offset from the area's corner, then scaled: a screen at (1920, 0) of 1920x1080, area at
        // (0, 0), scale 2 gives (3840, 0, 3840x2160).
        const QRectF target((QPointF(screen.geometry.topLeft()) - area.topLeft()) * scale,
                            QSizeF(screen.geometry.size()) * scale);
        if (!target.intersects(QRectF(QPointF(0, 0), QSizeF(size))))
            continue;
        // The whole image is stretched into target; smooth transform interpolates a less dense
        // screen.
        painter.drawImage(target, screen.image, QRectF(screen.image.rect()));
    }
    return picture;
}

} // namespace lumaquill
