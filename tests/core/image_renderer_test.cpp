/*
 * Checks how ImageRenderer maps a selection in y-up display points onto the pixels of a grabbed
 * picture, and the crop, render and mosaic built on that mapping. pixelRect flips y against the
 * display height, scales each axis by its own pixels per point, clips to the display and rounds
 * outwards. crop cuts those pixels, render paints marks whose points are y-up from the selection's
 * lower-left corner, and mosaic averages blocks of a size set by mosaicBlockSize. A selection with
 * no area on the display is refused with an AppError, whose message errorMessage extracts. Several
 * cases compare constBits to tell a result that shares the grab's buffer from a copy.
 */
#include "core/AppError.h"
#include "core/ImageRenderer.h"
#include "tests/support/ErrorMessage.h"

#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace lumaquill;
using lumaquill::fixtures::errorMessage;

namespace {

// A display of 1440 × 900 points grabbed at backing scale 2.
const QSizeF retinaDisplay(1440, 900);
// Twice the points on each axis, so each point covers 2 × 2 pixels in the tests that use this
// pair.
const QSize retinaPixels(2880, 1800);

QImage filledImage(QSize size, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

// Every pixel different from its neighbours, so averages and block edges are visible.
QImage noiseImage(QSize size, quint32 seed = 7)
{
    QImage image(size, QImage::Format_RGB32);
    // A fixed seed gives the same noise on every run, so a failing pixel can be found again.
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        // Rows are written directly as 32-bit words; the top byte is forced to 0xff so the RGB32
        // noise is fully opaque.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

Mark lineMark(QPointF from, QPointF to, QColor colour, double width)
{
    Mark mark(DrawTool::line, from, colour, width);
    // The constructor's last point is overwritten with `to`, giving a mark from `from` to `to`
    // with the chosen width.
    mark.points.back() = to;
    return mark;
}

Mark twoPointMark(DrawTool tool, QPointF from, QPointF to, QColor colour = Qt::red)
{
    // Same as lineMark for any tool, with a fixed width of 3 points.
    Mark mark(tool, from, colour, 3);
    mark.points.back() = to;
    return mark;
}

} // namespace

// selection and screenSize are in display points with y upwards; pixels is the grab's size;
// expected is the pixel rectangle with y downwards.
struct PixelRectCase {
    const char* name;
    QRectF selection;
    QSizeF screenSize;
    QSizeF pixels;
    QRectF expected;
};

void PrintTo(const PixelRectCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class PixelRectTest : public testing::TestWithParam<PixelRectCase> {};

TEST_P(PixelRectTest, MapsTheSelectionToPixelsOfTheScreenshot)
{
    const PixelRectCase& c = GetParam();
    EXPECT_EQ(ImageRenderer::pixelRect(c.selection, c.screenSize, c.pixels), c.expected);
}

// First case: x 10 → 20 and width 100 → 200 at scale 2; the top edge is 10 + 50 = 60 points up, so
// the pixel top is (900 − 60) × 2 = 1680 and the height 100. Clipping happens before scaling:
// (−10, −10, 30, 30) keeps 0…20, giving 40 pixels wide and top (100 − 20) × 2 = 160. Rounding out
// turns 0.3…10.3 into 0…11. With per-axis scales of 3 and 2, (10, 10, 20, 20) gives x 30, width
// 60, top (100 − 30) × 2 = 140, height 40.
INSTANTIATE_TEST_SUITE_P(
    Cases, PixelRectTest,
    testing::Values(
        PixelRectCase{"FlipsAndScalesAtBackingScaleTwo",
                      {10, 10, 100, 50},
                      {1440, 900},
                      {2880, 1800},
                      {20, 1680, 200, 100}},
        PixelRectCase{
            "IsZeroWhollyOutsideTheDisplay", {2000, 100, 50, 50}, {1440, 900}, {2880, 1800}, {}},
        PixelRectCase{"IsZeroWhenTheDisplayHasNoSize", {10, 10, 100, 50}, {0, 0}, {2880, 1800}, {}},
        PixelRectCase{"RoundsFractionalEdgesOutwards",
                      {0.3, 0, 10, 10},
                      {100, 100},
                      {100, 100},
                      {0, 90, 11, 10}},
        PixelRectCase{"CoversOnlyTheOnScreenPartBelowLeft",
                      {-10, -10, 30, 30},
                      {100, 100},
                      {200, 200},
                      {0, 160, 40, 40}},
        PixelRectCase{"CoversOnlyTheOnScreenPartAboveRight",
                      {90, 90, 20, 20},
                      {100, 100},
                      {100, 100},
                      {90, 0, 10, 10}},
        PixelRectCase{"ScalesEachAxisByItsOwnFactor",
                      {10, 10, 20, 20},
                      {100, 100},
                      {300, 200},
                      {30, 140, 60, 40}}),
    [](const testing::TestParamInfo<PixelRectCase>& info) { return info.param.name; });

// A selection with no area once clipped to a display of screenSize points.
struct NoAreaCase {
    const char* name;
    QRectF selection;
    QSizeF screenSize;
};

void PrintTo(const NoAreaCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class NoAreaTest : public testing::TestWithParam<NoAreaCase> {};

TEST_P(NoAreaTest, CropFailsAskingForASelection)
{
    const NoAreaCase& c = GetParam();
    const QImage screenshot = filledImage(QSize(200, 100), Qt::white);
    // The grab's size is unused by these selections; only the points decide whether any area is
    // left.
    EXPECT_EQ(errorMessage([&] { ImageRenderer::crop(screenshot, c.screenSize, c.selection); }),
              "请先框选截图区域。");
}

TEST_P(NoAreaTest, RenderFailsAskingForASelection)
{
    const NoAreaCase& c = GetParam();
    const QImage screenshot = filledImage(QSize(200, 100), Qt::white);
    const std::vector<Mark> marks{lineMark({0, 0}, {5, 5}, Qt::red, 3)};
    EXPECT_EQ(
        errorMessage([&] { ImageRenderer::render(screenshot, c.screenSize, c.selection, marks); }),
        "请先框选截图区域。");
}

// A selection starting at x 200 on a 200-point display only touches its edge, so the clipped width
// is zero; a zero width on the whole point 50 rounds to no pixel column either.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoAreaTest,
    testing::Values(NoAreaCase{"WhollyOutsideTheDisplay", {300, 20, 40, 40}, {200, 100}},
                    NoAreaCase{"OnlyTouchingTheDisplayEdge", {200, 20, 40, 40}, {200, 100}},
                    NoAreaCase{"ZeroWidthOnAWholePoint", {50, 20, 0, 40}, {200, 100}},
                    NoAreaCase{"OnADisplayWithoutSize", {10, 10, 40, 40}, {0, 0}}),
    [](const testing::TestParamInfo<NoAreaCase>& info) { return info.param.name; });

TEST(ImageRendererTest, RenderOfAZeroWidthSelectionBetweenPixelsFails)
{
    // The crop rounds out to a one-pixel column, but there is no width in points to scale the
    // marks by.
    const QImage screenshot = filledImage(QSize(200, 100), Qt::white);
    // Width zero at 50.5 rounds out to pixels 50…51, a single column, so crop succeeds while
    // render still fails below.
    EXPECT_EQ(ImageRenderer::crop(screenshot, {200, 100}, {50.5, 20, 0, 40}).width(), 1);
    EXPECT_EQ(errorMessage([&] {
                  ImageRenderer::render(screenshot, {200, 100}, {50.5, 20, 0, 40}, {});
              }),
              "请先框选截图区域。");
}

TEST(ImageRendererTest, CropCutsTheSelectedPixels)
{
    const QImage screenshot = noiseImage(QSize(400, 200));
    const QImage cropped = ImageRenderer::crop(screenshot, {200, 100}, {10, 20, 30, 40});
    // Points at scale 2, flipped: x 20, top (100 − 60) × 2 = 80, 60 × 80 pixels.
    EXPECT_EQ(cropped, screenshot.copy(20, 80, 60, 80));
}

// format is the grab's format and rendered the format expected back; selection is in points on the
// 1440 × 900 display.
struct UnmarkedCase {
    const char* name;
    QImage::Format format;
    QRectF selection;
    // The picture's pixels, no copy: the selection is the whole screen in an export format.
    bool shared;
    QImage::Format rendered;
};

void PrintTo(const UnmarkedCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class RenderWithoutMarksTest : public testing::TestWithParam<UnmarkedCase> {};

TEST_P(RenderWithoutMarksTest, GivesTheCropsPixels)
{
    const UnmarkedCase& c = GetParam();
    QImage screenshot = noiseImage(retinaPixels).convertToFormat(c.format);
    // A ratio of 2 on the grab must reach the rendered picture unchanged.
    screenshot.setDevicePixelRatio(2);

    const PointImage rendered = ImageRenderer::render(screenshot, retinaDisplay, c.selection, {});

    EXPECT_EQ(rendered.pixels.format(), c.rendered);
    // Equal constBits means the rendered picture shares the grab's buffer rather than holding a
    // copy.
    EXPECT_EQ(rendered.pixels.constBits() == screenshot.constBits(), c.shared);
    EXPECT_EQ(rendered.pixels.devicePixelRatio(), 2);
    // The rendered size in points is the selection clipped to the display, not the selection as
    // asked.
    EXPECT_EQ(rendered.size, c.selection.intersected(QRectF(QPointF(0, 0), retinaDisplay)).size());
    const QRect pixels =
        ImageRenderer::pixelRect(c.selection, retinaDisplay, QSizeF(retinaPixels)).toAlignedRect();
    EXPECT_EQ(rendered.pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              screenshot.copy(pixels).convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// Sharing is expected only when the clipped selection is the whole display and the grab is already
// RGB32 or premultiplied ARGB32; a selection beyond the edges clips to the whole display and so
// shares too. Straight ARGB32 and RGB888 are converted to premultiplied, so they never share.
INSTANTIATE_TEST_SUITE_P(Cases, RenderWithoutMarksTest,
                         testing::Values(UnmarkedCase{"OpaquePart",
                                                      QImage::Format_RGB32,
                                                      {10, 10, 100, 50},
                                                      false,
                                                      QImage::Format_RGB32},
                                         UnmarkedCase{"OpaqueWholeScreen",
                                                      QImage::Format_RGB32,
                                                      {0, 0, 1440, 900},
                                                      true,
                                                      QImage::Format_RGB32},
                                         UnmarkedCase{"OpaqueBeyondTheEdges",
                                                      QImage::Format_RGB32,
                                                      {-20, -30, 1500, 1000},
                                                      true,
                                                      QImage::Format_RGB32},
                                         UnmarkedCase{"OpaqueAtTheRightEdge",
                                                      QImage::Format_RGB32,
                                                      {1400, 880, 100, 100},
                                                      false,
                                                      QImage::Format_RGB32},
                                         UnmarkedCase{"PremultipliedWholeScreen",
                                                      QImage::Format_ARGB32_Premultiplied,
                                                      {0, 0, 1440, 900},
                                                      true,
                                                      QImage::Format_ARGB32_Premultiplied},
                                         UnmarkedCase{"PremultipliedPart",
                                                      QImage::Format_ARGB32_Premultiplied,
                                                      {10, 10, 100, 50},
                                                      false,
                                                      QImage::Format_ARGB32_Premultiplied},
                                         UnmarkedCase{"StraightAlphaBecomesPremultiplied",
                                                      QImage::Format_ARGB32,
                                                      {0, 0, 1440, 900},
                                                      false,
                                                      QImage::Format_ARGB32_Premultiplied},
                                         UnmarkedCase{"PackedRgbBecomesPremultiplied",
                                                      QImage::Format_RGB888,
                                                      {0, 0, 1440, 900},
                                                      false,
                                                      QImage::Format_ARGB32_Premultiplied}),
                         [](const testing::TestParamInfo<UnmarkedCase>& info) {
                             return info.param.name;
                         });

TEST(ImageRendererTest, RenderWithMarksPaintsOnACopyInThePaintingFormat)
{
    const QImage screenshot = filledImage(retinaPixels, Qt::white);
    const QRectF wholeScreen(QPointF(0, 0), retinaDisplay);
    const std::vector<Mark> marks{lineMark({20, 50}, {180, 50}, Qt::black, 3)};

    const PointImage rendered =
        ImageRenderer::render(screenshot, retinaDisplay, wholeScreen, marks);

    EXPECT_EQ(rendered.pixels.format(), QImage::Format_ARGB32_Premultiplied);
    // Painting needs its own copy: the grab's buffer must differ and stay white.
    EXPECT_NE(rendered.pixels.constBits(), screenshot.constBits());
    // The line runs 50 points up, so its centre row is (900 − 50) × 2 = 1700; column 200 is point
    // 100, inside 20…180.
    EXPECT_EQ(screenshot.pixel(200, 1700), qRgb(255, 255, 255)) << "the mark reached the grab";
    EXPECT_LT(qRed(rendered.pixels.pixel(200, 1700)), 128);
}

TEST(ImageRendererTest, CropOfTheWholePictureSharesItsPixels)
{
    const QImage screenshot = noiseImage(QSize(400, 200));
    // A selection covering the whole display needs no cut, so the crop shares the grab's buffer.
    EXPECT_EQ(ImageRenderer::crop(screenshot, {200, 100}, {0, 0, 200, 100}).constBits(),
              screenshot.constBits());
}

TEST(ImageRendererTest, RenderOfASelectionPartlyOffTheDisplayHasTheOnScreenSize)
{
    const QImage screenshot = filledImage(retinaPixels, Qt::gray);
    const PointImage rendered =
        ImageRenderer::render(screenshot, retinaDisplay, {1400, 880, 100, 100}, {});
    // 1400…1500 and 880…980 clip to 1400…1440 and 880…900: 40 × 20 points, 80 × 40 pixels at scale
    // 2.
    EXPECT_EQ(rendered.size, QSizeF(40, 20));
    EXPECT_EQ(rendered.pixels.size(), QSize(80, 40));
}

TEST(ImageRendererTest, AThreePointLineIsSixPixelsWideAtBackingScaleTwo)
{
    const QImage screenshot = filledImage(retinaPixels, Qt::white);
    const QRectF selection(100, 100, 200, 100);
    const std::vector<Mark> marks{lineMark({20, 50}, {180, 50}, Qt::black, 3)};

    // The line is relative to the selection: 50 points up inside a 100-point-high selection is 50
    // points from its top, pixel row 100.
    const PointImage rendered = ImageRenderer::render(screenshot, retinaDisplay, selection, marks);

    // The line lies 50 points below the selection's top: pixel row 100 is its centre.
    int darkRows = 0;
    for (int y = 0; y < rendered.pixels.height(); ++y) {
        if (qRed(rendered.pixels.pixel(200, y)) < 128) {
            ++darkRows;
            EXPECT_GE(y, 97);
            EXPECT_LE(y, 102);
        }
    }
    // A 3-point width at scale 2 covers 6 rows, and the bounds above keep them at 97…102.
    EXPECT_EQ(darkRows, 6);
}

TEST(ImageRendererTest, MarksUseYUpwardsFromTheSelectionsLowerLeftCorner)
{
    const QImage screenshot = filledImage(QSize(200, 100), Qt::white);
    // A dot near the selection's bottom-left corner must land in the crop's bottom-left.
    const std::vector<Mark> marks{lineMark({5, 5}, {5, 5}, Qt::black, 4)};
    // The grab is 200 × 100 pixels for 200 × 100 points, so a point is one pixel; the selection is
    // 30 points high.
    const PointImage rendered =
        ImageRenderer::render(screenshot, {200, 100}, {50, 20, 40, 30}, marks);
    // Five points up from the bottom of a 30-pixel-high crop is row 25; row 5 near the top must
    // stay white, which it would not if y were left unflipped.
    EXPECT_LT(qRed(rendered.pixels.pixel(5, 30 - 5)), 64);
    EXPECT_EQ(qRed(rendered.pixels.pixel(5, 5)), 255);
}

TEST(ImageRendererTest, HighlighterIsTranslucentOverTheScreenshot)
{
    const QImage screenshot = filledImage(QSize(200, 100), Qt::white);
    const std::vector<Mark> marks{
        twoPointMark(DrawTool::highlighter, {10, 20}, {60, 20}, QColor(255, 0, 0))};

    const PointImage rendered =
        ImageRenderer::render(screenshot, {200, 100}, {0, 0, 100, 50}, marks);

    // Twenty points up in a 50-point-high selection at scale 1 is row 30.
    const QColor centre = rendered.pixels.pixelColor(30, 50 - 20);
    EXPECT_EQ(centre.red(), 255);
    // The highlighter is translucent, yet the result stays opaque because it is blended over the
    // opaque screenshot.
    EXPECT_EQ(centre.alpha(), 255);
    // White shows through at 65 %: 255 × 0.65 ≈ 166.
    EXPECT_NEAR(centre.green(), 166, 3);
    EXPECT_NEAR(centre.blue(), 166, 3);
}

struct BlockSizeCase {
    int pixelWidth;
    double pointWidth;
    int expected;
};

void PrintTo(const BlockSizeCase& entry, std::ostream* out)
{
    *out << entry.pixelWidth << "px/" << entry.pointWidth << "pt";
}

class MosaicBlockSizeTest : public testing::TestWithParam<BlockSizeCase> {};

TEST_P(MosaicBlockSizeTest, IsTenPointsInPixelsButAtLeastTwelve)
{
    const BlockSizeCase& c = GetParam();
    EXPECT_EQ(ImageRenderer::mosaicBlockSize(c.pixelWidth, c.pointWidth), c.expected);
}

// 200 pixels over 100 points is 2 per point, so 10 points make 20; 200 over 200 gives 10, raised
// to 12; 300 over 200 gives 15; 2880 over 1440.5 gives about 19.99, which comes out as 20; a zero
// width on either side falls back to 12.
INSTANTIATE_TEST_SUITE_P(Cases, MosaicBlockSizeTest,
                         testing::Values(BlockSizeCase{200, 100, 20}, BlockSizeCase{200, 200, 12},
                                         BlockSizeCase{300, 200, 15},
                                         BlockSizeCase{2880, 1440.5, 20}, BlockSizeCase{200, 0, 12},
                                         BlockSizeCase{0, 100, 12}));

// Checks that every block of blockSize pixels, aligned at the top-left, holds one colour, the
// average of the source block.
void expectBlocksOfAverages(const QImage& source, const QImage& result, const QRect& area,
                            int blockSize)
{
    // Blocks step from the area's top-left; the intersection trims the last block in each row and
    // column to the area.
    for (int top = area.top(); top <= area.bottom(); top += blockSize) {
        for (int left = area.left(); left <= area.right(); left += blockSize) {
            const QRect block = QRect(left, top, blockSize, blockSize).intersected(area);
            double red = 0, green = 0, blue = 0;
            for (int y = block.top(); y <= block.bottom(); ++y) {
                for (int x = block.left(); x <= block.right(); ++x) {
                    const QRgb pixel = source.pixel(x, y);
                    red += qRed(pixel);
                    green += qGreen(pixel);
                    blue += qBlue(pixel);
                }
            }
            const double count = double(block.width()) * block.height();
            const QRgb blockColour = result.pixel(block.topLeft());
            // A tolerance of 0.51 accepts the exact mean rounded to the nearest integer channel
            // value.
            EXPECT_NEAR(qRed(blockColour), red / count, 0.51);
            EXPECT_NEAR(qGreen(blockColour), green / count, 0.51);
            EXPECT_NEAR(qBlue(blockColour), blue / count, 0.51);
            for (int y = block.top(); y <= block.bottom(); ++y)
                for (int x = block.left(); x <= block.right(); ++x)
                    ASSERT_EQ(result.pixel(x, y), blockColour) << "at " << x << "," << y;
        }
    }
}

TEST(ImageRendererTest, MosaicAveragesBlocksAlignedAtTheTopLeft)
{
    // 210 × 95 leaves partial blocks at the right and bottom edges.
    const QImage source = noiseImage(QSize(210, 95));
    // 210 pixels over 105 points is 2 per point, so blocks are 20 pixels: 210 leaves a 10-column
    // strip and 95 a 15-row strip.
    const std::optional<PointImage> pixellated = ImageRenderer::mosaic(source, {105, 47.5});

    ASSERT_TRUE(pixellated.has_value());
    // The point size given to mosaic comes back unchanged in the result.
    EXPECT_EQ(pixellated->size, QSizeF(105, 47.5));
    ASSERT_EQ(pixellated->pixels.size(), source.size());
    expectBlocksOfAverages(source, pixellated->pixels, source.rect(), 20);
}

TEST(ImageRendererTest, MosaicOfANullImageIsNothing)
{
    EXPECT_FALSE(ImageRenderer::mosaic(QImage(), {10, 10}).has_value());
}

TEST(ImageRendererTest, MosaicMarkShowsBlocksOnlyInsideItsRectangle)
{
    const QImage screenshot = noiseImage(retinaPixels);
    const QRectF selection(100, 100, 200, 100);
    // Mark rectangle (20, 30)–(80, 70) in points: pixels x 40..160, rows (100−70)×2 = 60..140.
    const std::vector<Mark> marks{twoPointMark(DrawTool::mosaic, {20, 30}, {80, 70})};

    const PointImage rendered = ImageRenderer::render(screenshot, retinaDisplay, selection, marks);

    // The reference is the crop without marks, the pixels the mosaic is expected to average.
    const QImage crop = ImageRenderer::crop(screenshot, retinaDisplay, selection);
    // At scale 2 a block is 20 pixels, counted from the crop's top-left; 40 and 60 fall on
    // block edges, so the area holds whole blocks only.
    expectBlocksOfAverages(crop, rendered.pixels, QRect(40, 60, 120, 80), 20);
    // Every pixel outside the mark's rectangle must equal the crop exactly.
    for (int y = 0; y < crop.height(); ++y) {
        for (int x = 0; x < crop.width(); ++x) {
            if (QRect(40, 60, 120, 80).contains(x, y))
                continue;
            ASSERT_EQ(rendered.pixels.pixel(x, y), crop.pixel(x, y)) << "at " << x << "," << y;
        }
    }
}

TEST(ImageRendererTest, MosaicHidesMarksDrawnBeforeIt)
{
    const QImage screenshot = filledImage(QSize(200, 100), Qt::white);
    const std::vector<Mark> marks{lineMark({0, 25}, {100, 25}, Qt::black, 10),
                                  twoPointMark(DrawTool::mosaic, {0, 0}, {100, 50})};
    const PointImage rendered =
        ImageRenderer::render(screenshot, {200, 100}, {0, 0, 100, 50}, marks);
    // Blocks made from the painted line would come out darker than white, so white here shows the
    // mosaic averages the screenshot beneath the earlier marks.
    EXPECT_EQ(rendered.pixels.pixel(50, 25), qRgb(255, 255, 255));
}
