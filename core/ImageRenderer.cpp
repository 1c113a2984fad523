#include "ImageRenderer.h"

#include "AppError.h"
#include "Geometry.h"
#include "LargeImage.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace lumaquill::ImageRenderer {

namespace {

const char* const noSelectionMessage = "请先框选截图区域。";
const char* const noBufferMessage = "无法分配截图缓冲区。";
const char* const compositingFailedMessage = "截图合成失败。";

constexpr int minimumBlockSize = 12;
// A block larger than any image we could hold; keeps the rounding below inside int.
constexpr int maximumBlockSize = 1 << 16;

QRectF displayRect(QSizeF screenSize)
{
    return {QPointF(0, 0), screenSize};
}

// Running sums of one band of block rows: one entry per block column and channel.
struct BlockSums {
    std::vector<std::uint64_t> channels;

    explicit BlockSums(int blockColumns) : channels(std::size_t(blockColumns) * 4, 0) {}

    void clear() { std::fill(channels.begin(), channels.end(), 0); }
};

void addRow(const QRgb* row, int width, int blockSize, BlockSums& sums)
{
    std::uint64_t* sum = sums.channels.data();
    for (int blockStart = 0; blockStart < width; blockStart += blockSize, sum += 4) {
        const int blockEnd = std::min(blockStart + blockSize, width);
        std::uint32_t blue = 0, green = 0, red = 0, alpha = 0;
        for (int x = blockStart; x < blockEnd; ++x) {
            const QRgb pixel = row[x];
            blue += pixel & 0xff;
            green += (pixel >> 8) & 0xff;
            red += (pixel >> 16) & 0xff;
            alpha += pixel >> 24;
        }
        sum[0] += blue;
        sum[1] += green;
        sum[2] += red;
        sum[3] += alpha;
    }
}

// One output row of a band: every block column's average repeated across its width.
void fillAverageRow(const BlockSums& sums, int width, int blockSize, int bandHeight, QRgb* row)
{
    const std::uint64_t* sum = sums.channels.data();
    for (int blockStart = 0; blockStart < width; blockStart += blockSize, sum += 4) {
        const int blockEnd = std::min(blockStart + blockSize, width);
        const std::uint64_t count = std::uint64_t(blockEnd - blockStart) * bandHeight;
        const auto average = [&](int channel) {
            return std::uint32_t((sum[channel] + count / 2) / count);
        };
        const QRgb colour =
            average(0) | (average(1) << 8) | (average(2) << 16) | (average(3) << 24);
        std::fill(row + blockStart, row + blockEnd, colour);
    }
}

// Averages in premultiplied space, so translucent pixels weigh by their coverage.
QImage pixellate(const QImage& source, int blockSize)
{
    const int width = source.width();
    const int height = source.height();
    QImage result = LargeImage::allocate(QSize(width, height), QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return result;
    BlockSums sums((width + blockSize - 1) / blockSize);
    for (int bandTop = 0; bandTop < height; bandTop += blockSize) {
        const int bandBottom = std::min(bandTop + blockSize, height);
        sums.clear();
        for (int y = bandTop; y < bandBottom; ++y)
            addRow(reinterpret_cast<const QRgb*>(source.constScanLine(y)), width, blockSize, sums);
        auto* firstRow = reinterpret_cast<QRgb*>(result.scanLine(bandTop));
        fillAverageRow(sums, width, blockSize, bandBottom - bandTop, firstRow);
        for (int y = bandTop + 1; y < bandBottom; ++y)
            std::copy_n(firstRow, width, reinterpret_cast<QRgb*>(result.scanLine(y)));
    }
    return result;
}

bool hasMosaicMark(const std::vector<Mark>& marks)
{
    return std::any_of(marks.begin(), marks.end(),
                       [](const Mark& mark) { return mark.tool == DrawTool::mosaic; });
}

} // namespace

QRectF pixelRect(const QRectF& selection, QSizeF screenSize, QSizeF pixels)
{
    const std::optional<QRectF> clipped = rectIntersection(selection, displayRect(screenSize));
    if (!clipped || screenSize.width() <= 0 || screenSize.height() <= 0)
        return {};
    const double scaleX = pixels.width() / screenSize.width();
    const double scaleY = pixels.height() / screenSize.height();
    const QRectF scaled(clipped->x() * scaleX, (screenSize.height() - clipped->bottom()) * scaleY,
                        clipped->width() * scaleX, clipped->height() * scaleY);
    return rectIntersectionOrZero(rectIntegral(scaled), QRectF(QPointF(0, 0), pixels));
}

namespace {

// The selection's pixels in the given format, null when there is no memory for them;
// AppError when less than a pixel remains. A selection of the whole picture in its own format
// shares the picture's pixels: a 4K copy costs tens of milliseconds, mostly in fresh pages.
QImage cropInto(const QImage& image, QSizeF screenSize, const QRectF& selection,
                QImage::Format format)
{
    const QRectF region = pixelRect(selection, screenSize, QSizeF(image.size()));
    if (!(region.width() >= 1 && region.height() >= 1))
        throw AppError(noSelectionMessage);
    const QRect pixelRegion(int(region.x()), int(region.y()), int(region.width()),
                            int(region.height()));
    if (pixelRegion == image.rect() && format == image.format())
        return image;
    return LargeImage::copy(image, pixelRegion, format);
}

// Screenshots come as opaque 0xffRRGGBB words, pictures with alpha as premultiplied ones:
// both are what the marks are painted on and what the encoder reads, pixel for pixel. Any
// other format becomes premultiplied ARGB32 as the marks need it.
QImage::Format exportFormat(QImage::Format format, bool withMarks)
{
    if (!withMarks &&
        (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied))
        return format;
    return QImage::Format_ARGB32_Premultiplied;
}

} // namespace

QImage crop(const QImage& image, QSizeF screenSize, const QRectF& selection)
{
    QImage cropped = cropInto(image, screenSize, selection, image.format());
    if (cropped.isNull())
        throw AppError(noSelectionMessage);
    return cropped;
}

int mosaicBlockSize(int pixelWidth, double pointWidth)
{
    const double blocks = double(pixelWidth) / pointWidth * 10;
    if (!std::isfinite(blocks) || blocks <= minimumBlockSize)
        return minimumBlockSize;
    return int(std::lround(std::min(blocks, double(maximumBlockSize))));
}

std::optional<PointImage> mosaic(const QImage& image, QSizeF size)
{
    if (image.isNull())
        return std::nullopt;
    const QImage source =
        image.format() == QImage::Format_ARGB32_Premultiplied
            ? image
            : LargeImage::copy(image, image.rect(), QImage::Format_ARGB32_Premultiplied);
    if (source.isNull())
        return std::nullopt;
    QImage pixels = pixellate(source, mosaicBlockSize(source.width(), size.width()));
    if (pixels.isNull())
        return std::nullopt;
    return PointImage{std::move(pixels), size};
}

PointImage render(const QImage& image, QSizeF screenSize, const QRectF& selection,
                  const std::vector<Mark>& marks)
{
    // Cropped straight into the format the marks are painted in: one screen-sized copy at
    // most, none for the whole screen without marks.
    QImage canvas =
        cropInto(image, screenSize, selection, exportFormat(image.format(), !marks.empty()));
    if (canvas.isNull())
        throw AppError(noBufferMessage);
    const QSizeF size = rectIntersectionOrZero(selection, displayRect(screenSize)).size();
    // A sliver thinner than a point can still round out to a whole pixel; it has no point
    // size to scale the marks by.
    if (!(size.width() > 0 && size.height() > 0))
        throw AppError(noSelectionMessage);
    if (marks.empty())
        return PointImage{std::move(canvas), size};

    // Taken from the screenshot before any mark is painted, so a mosaic hides earlier marks.
    std::optional<PointImage> mosaicPicture;
    if (hasMosaicMark(marks))
        mosaicPicture = mosaic(canvas, size);

    QPainter painter;
    if (!painter.begin(&canvas))
        throw AppError(compositingFailedMessage);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // One unit is one point of the selection, origin at its bottom-left corner, y upwards.
    painter.scale(canvas.width() / size.width(), canvas.height() / size.height());
    painter.translate(0, size.height());
    painter.scale(1, -1);
    const PointImage* mosaicForMarks = mosaicPicture ? &*mosaicPicture : nullptr;
    for (const Mark& mark : marks)
        mark.draw(painter, mosaicForMarks);
    if (!painter.end())
        throw AppError(compositingFailedMessage);
    return PointImage{std::move(canvas), size};
}

} // namespace lumaquill::ImageRenderer
