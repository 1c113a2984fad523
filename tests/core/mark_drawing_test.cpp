/*
 * Checks what Mark::draw puts on a picture for each tool by painting onto a transparent or solid
 * QImage through the Canvas helper and reading pixels back. The tests cover where ink lands, how
 * wide it is, its colour and alpha, whether shapes are outlined or filled, and how the mosaic
 * copies a PointImage. They also check text placement, that drawing leaves the painter's state
 * unchanged, and that odd widths raise no Qt warnings. Parameterised suites run one check over
 * several tools, widths or colours. The tests for drawImageUpright and drawTextUpright check those
 * helpers against the same y-up conventions.
 */
#include "core/Mark.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <ostream>

using namespace lumaquill;

namespace {

// A transparent picture painted through a painter flipped to y-up, read back in y-up pixel
// coordinates: column x covers x…x+1, row y covers y…y+1 counted from the bottom.
class Canvas {
public:
    // The premultiplied ARGB format keeps alpha in each pixel, so the transparent default lets
    // inkBounds and alpha see only what the mark paints, and a solid fill lets mosaic tests
    // compare untouched pixels.
    Canvas(int width, int height, QColor fill = Qt::transparent)
        : image(width, height, QImage::Format_ARGB32_Premultiplied)
    {
        image.fill(fill);
    }

    // The order of the transforms matters: the flip comes first, so offset is in y-up canvas
    // pixels and is not scaled. The scale, brush and clip then apply in mark coordinates. The
    // painter ends when it leaves scope, so the image is complete once draw returns.
    void draw(const Mark& mark, const PointImage* mosaic = nullptr, QPointF offset = {},
              double scale = 1)
    {
        QPainter painter(&image);
        // With height 100, a mark point at y 30 lands at device y 70, and the pixel it covers is
        // the image row read back by at(x, 30).
        painter.translate(0, image.height());
        painter.scale(1, -1);
        painter.translate(offset);
        painter.scale(scale, scale);
        painter.setBrush(callerBrush);
        if (callerClip)
            painter.setClipRect(*callerClip);
        mark.draw(painter, mosaic);
    }

    // Row y in y-up covers y…y+1, which is image row height − 1 − y. On a 100-row canvas, y 0
    // reads row 99 and y 30 reads row 69.
    QColor at(int x, int y) const { return image.pixelColor(x, image.height() - 1 - y); }
    int alpha(int x, int y) const { return at(x, y).alpha(); }
    // The half-coverage threshold mostly drops faint antialiased edge pixels, so counts of inked
    // pixels stay close to the stroke's true width.
    bool inked(int x, int y) const { return alpha(x, y) >= 128; }

    int inkedInRow(int y) const
    {
        int count = 0;
        for (int x = 0; x < image.width(); ++x)
            count += inked(x, y) ? 1 : 0;
        return count;
    }

    int inkedInColumn(int x) const
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            count += inked(x, y) ? 1 : 0;
        return count;
    }

    // Smallest y-up rectangle of whole pixels holding every pixel with any ink.
    std::optional<QRect> inkBounds() const
    {
        // Any nonzero alpha counts here, unlike inked, so antialiasing fringes widen the bounds.
        // The result is empty only when every pixel is fully transparent. In the returned
        // rectangle, top() is the lowest y-up row and bottom() is the highest.
        std::optional<QRect> bounds;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (alpha(x, y) == 0)
                    continue;
                const QRect pixel(x, y, 1, 1);
                bounds = bounds ? bounds->united(pixel) : pixel;
            }
        }
        return bounds;
    }

    QImage image;
    // What the caller's painter carries into the mark's drawing.
    QBrush callerBrush = Qt::NoBrush;
    // The clip is given in mark coordinates because draw sets it after the offset and scale.
    std::optional<QRectF> callerClip;
};

// A new Mark holds its start point twice, so overwriting the last point yields a two-point mark
// from start to end.
Mark spanning(DrawTool tool, QPointF start, QPointF end, double width, QColor color = Qt::red)
{
    Mark mark(tool, start, color, width);
    mark.points.back() = end;
    return mark;
}

// expectedDiameter is in device pixels after scaling, and expectedAlpha is the 0–255 alpha
// expected at the dot's centre.
struct DotCase {
    const char* name;
    DrawTool tool;
    double width;
    double scale;
    double expectedDiameter;
    int expectedAlpha;
};

// Lets gtest print each case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const DotCase& c)
{
    return out << c.name;
}

class ClickDotTest : public testing::TestWithParam<DotCase> {};

TEST_P(ClickDotTest, AClickWithoutMovementLeavesARoundDotAsWideAsTheStroke)
{
    const DotCase& c = GetParam();
    Canvas canvas(100, 100);
    // The dot sits at (50, 30) in device pixels, well away from the vertical middle so a
    // picture upside down would put it elsewhere.
    canvas.draw(Mark(c.tool, QPointF(50, 30) / c.scale, Qt::red, c.width), nullptr, {}, c.scale);

    // The click point is divided by the scale so that painting lands it on device pixel (50, 30).
    // At scale 2, (25, 15) doubles to (50, 30).
    const QColor centre = canvas.at(50, 30);
    EXPECT_NEAR(centre.alpha(), c.expectedAlpha, 3);
    // Row 69 is where the dot would appear if y were not flipped: 100 − 1 − 30.
    EXPECT_EQ(canvas.at(50, 69).alpha(), 0) << "drawn upside down";

    // alpha ≥ 128 would miss the translucent dots, so count any clearly covered pixel.
    auto covered = [&](int x, int y) { return canvas.alpha(x, y) >= c.expectedAlpha / 2; };
    // For the highlighter's alpha of 89, the coverage threshold is 44.
    int across = 0;
    int down = 0;
    for (int i = 0; i < 100; ++i) {
        across += covered(i, 30) ? 1 : 0;
        down += covered(50, i) ? 1 : 0;
    }
    // A tolerance of 1.01 accepts one pixel more or less than the expected diameter.
    EXPECT_NEAR(across, c.expectedDiameter, 1.01);
    EXPECT_NEAR(down, c.expectedDiameter, 1.01);

    // Round, not square: the corner of the enclosing square stays empty.
    const int half = static_cast<int>(c.expectedDiameter / 2);
    // For diameter 6, half is 3, so pixel (52, 32) is probed. Its centre (52.5, 32.5) lies about
    // 3.54 from the dot's centre, outside a radius of 3 but inside a square of side 6.
    EXPECT_LT(canvas.alpha(50 + half - 1, 30 + half - 1), c.expectedAlpha / 2);
}

// Each highlighter dot is far wider than its width: 2 gives 14 and 4 gives 20, both fitting 3 ×
// width + 8. Its alpha of 89 is 0.35 × 255. The pen at scale 2 doubles its diameter of 6 to 12.
INSTANTIATE_TEST_SUITE_P(
    Tools, ClickDotTest,
    testing::Values(DotCase{"line width 6", DrawTool::line, 6, 1, 6, 255},
                    DotCase{"pen width 6", DrawTool::pen, 6, 1, 6, 255},
                    DotCase{"pen width 10", DrawTool::pen, 10, 1, 10, 255},
                    DotCase{"pen width 6 at scale 2", DrawTool::pen, 6, 2, 12, 255},
                    DotCase{"highlighter width 2", DrawTool::highlighter, 2, 1, 14, 89},
                    DotCase{"highlighter width 4", DrawTool::highlighter, 4, 1, 20, 89}));

TEST(MarkDrawingTest, ALineLiesAtItsYUpPosition)
{
    Canvas canvas(100, 100);
    // A width-4 line along y 10 covers y 8…12, so column 50 should hold about four inked pixels.
    // Row 89 is the mirrored position.
    canvas.draw(spanning(DrawTool::line, {10, 10}, {90, 10}, 4));
    EXPECT_TRUE(canvas.inked(50, 10));
    EXPECT_TRUE(canvas.inked(50, 11));
    EXPECT_EQ(canvas.alpha(50, 89), 0);
    EXPECT_NEAR(canvas.inkedInColumn(50), 4, 1);
    // An exact match with opaque red means the line is drawn opaque in its own colour.
    EXPECT_EQ(canvas.at(50, 10), QColor(Qt::red));
}

struct HighlighterCase {
    double width;
    QColor color;
    int expectedStroke;
};

TEST(MarkDrawingTest, HighlighterIsTranslucentAndWideWhateverTheColoursAlpha)
{
    // The colours' own alphas of 255, 200 and 20 must all give the same 0.35 alpha, so the
    // highlighter ignores the colour's alpha.
    const HighlighterCase cases[] = {{2, QColor(255, 0, 0), 14},
                                     {4, QColor(255, 0, 0), 20},
                                     {2, QColor(0, 0, 255, 200), 14},
                                     {2, QColor(0, 128, 0, 20), 14}};
    for (const HighlighterCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " alpha " << c.color.alpha());
        Canvas canvas(100, 100);
        canvas.draw(spanning(DrawTool::highlighter, {10, 60}, {90, 60}, c.width, c.color));
        const QColor middle = canvas.at(50, 60);
        EXPECT_NEAR(middle.alphaF(), 0.35, 0.01);
        // pixelColor un-premultiplies, so the channels can be compared straight to the mark's
        // colour.
        EXPECT_NEAR(middle.red(), c.color.red(), 3);
        EXPECT_NEAR(middle.green(), c.color.green(), 3);
        EXPECT_NEAR(middle.blue(), c.color.blue(), 3);
        int stroke = 0;
        for (int y = 0; y < 100; ++y)
            stroke += canvas.alpha(50, y) >= 45 ? 1 : 0;
        EXPECT_NEAR(stroke, c.expectedStroke, 1);
    }
}

TEST(MarkDrawingTest, AHighlighterStrokeThatCrossesItselfDoesNotDarken)
{
    Mark stroke(DrawTool::highlighter, {10, 50}, Qt::yellow, 2);
    // The path runs right along y 50, up x 90, left along y 70, then down x 50 through (50, 50),
    // crossing its first segment there. An alpha of 0.35 at the crossing shows the stroke is
    // painted as one shape rather than as overlapping pieces.
    stroke.points = {{10, 50}, {10, 50}, {90, 50}, {90, 70}, {50, 70}, {50, 20}};
    Canvas canvas(100, 100);
    canvas.draw(stroke);
    EXPECT_NEAR(canvas.at(50, 50).alphaF(), 0.35, 0.01);
    EXPECT_NEAR(canvas.at(90, 60).alphaF(), 0.35, 0.01);
}

TEST(MarkDrawingTest, APenStrokeFollowsEveryPointInOrder)
{
    Mark stroke(DrawTool::pen, {10, 10}, Qt::black, 3);
    // The points trace three sides of a square, and the left side from (10, 90) back to (10, 10)
    // is never listed.
    stroke.points = {{10, 10}, {10, 10}, {90, 10}, {90, 90}, {10, 90}};
    Canvas canvas(100, 100);
    canvas.draw(stroke);
    EXPECT_TRUE(canvas.inked(50, 10));
    EXPECT_TRUE(canvas.inked(90, 50));
    EXPECT_TRUE(canvas.inked(50, 90));
    // The polyline stays open: nothing joins the last point back to the first.
    EXPECT_EQ(canvas.alpha(10, 50), 0);
    // The square's centre stays empty, so the pen's path is not filled.
    EXPECT_EQ(canvas.alpha(50, 50), 0);
}

// The arrow's tip sits at (120, 50) on the canvas, mark coordinates shifted by (20, 50).
class ArrowTest : public testing::Test {
protected:
    // A y offset of 50 puts the shaft on row 50, leaving room for barbs above and below.
    static constexpr QPointF offset{20, 50};
    Canvas canvas{160, 100};

    // At scale 1, flooring a shifted mark point gives the pixel that contains it.
    bool inkedNear(QPointF markPoint) const
    {
        const QPointF p = markPoint + offset;
        return canvas.inked(static_cast<int>(std::floor(p.x())),
                            static_cast<int>(std::floor(p.y())));
    }
    int alphaNear(QPointF markPoint) const
    {
        const QPointF p = markPoint + offset;
        return canvas.alpha(static_cast<int>(std::floor(p.x())),
                            static_cast<int>(std::floor(p.y())));
    }
};

TEST_F(ArrowTest, BarbsEndTwelvePointsBackAtThirtyDegreesForWidthTwo)
{
    canvas.draw(spanning(DrawTool::arrow, {0, 0}, {100, 0}, 2), nullptr, offset);
    // The barb length is 12 at 30°: 12 × cos 30° ≈ 10.39 back and 12 × sin 30° = 6 sideways. The
    // probes at ±5.6 sit just inside the barbs' ends.
    const double barbX = 100 - 12 * std::cos(std::numbers::pi / 6);
    ASSERT_NEAR(barbX, 89.61, 0.01);
    EXPECT_TRUE(inkedNear({barbX + 0.5, 5.6}));
    EXPECT_TRUE(inkedNear({barbX + 0.5, -5.6}));
    // The round cap ends one stroke radius past the barb's end, not further.
    EXPECT_EQ(alphaNear({barbX - 2, 6}), 0);
    // For width 2 the cap's radius is 1, so points 2 back from the barb's end, or beyond 6 + 1
    // sideways, must stay clear.
    EXPECT_EQ(alphaNear({barbX - 2, -6}), 0);
    EXPECT_EQ(alphaNear({barbX, 8}), 0);
    EXPECT_EQ(alphaNear({barbX, -8.5}), 0);
    EXPECT_TRUE(inkedNear({50, 0}));
}

TEST_F(ArrowTest, BarbsOfAWiderArrowAreLonger)
{
    canvas.draw(spanning(DrawTool::arrow, {0, 0}, {100, 0}, 5), nullptr, offset);
    // At width 5 the barbs are 20 long: 20 × cos 30° ≈ 17.32 back and 10 sideways, so the probe at
    // y 9.5 sits near the end.
    const double barbX = 100 - 20 * std::cos(std::numbers::pi / 6);
    EXPECT_TRUE(inkedNear({barbX + 1, 9.5}));
    EXPECT_EQ(alphaNear({barbX - 4, 10}), 0);
}

TEST_F(ArrowTest, TheHeadIsOpenNotAFilledTriangle)
{
    canvas.draw(spanning(DrawTool::arrow, {0, 0}, {100, 0}, 1), nullptr, offset);
    // (92.5, ±2.5) lies between the shaft and a barb, inside the head's triangle. An alpha under
    // 26, about 10 %, rules out a filled head.
    EXPECT_LT(alphaNear({92.5, 2.5}), 26);
    EXPECT_LT(alphaNear({92.5, -2.5}), 26);
}

TEST_F(ArrowTest, AnArrowWithoutLengthPointsRight)
{
    // Start and end coincide, so there is no direction. The barbs still appear 10.39 behind (50,
    // 0), as for a rightward arrow, while the side ahead of the tip stays clear.
    canvas.draw(spanning(DrawTool::arrow, {50, 0}, {50, 0}, 2), nullptr, offset);
    EXPECT_TRUE(inkedNear({50 - 10.39 + 0.5, 5.6}));
    EXPECT_TRUE(inkedNear({50 - 10.39 + 0.5, -5.6}));
    EXPECT_EQ(alphaNear({50 + 10, 6}), 0);
}

struct OutlineCase {
    const char* name;
    DrawTool tool;
};

std::ostream& operator<<(std::ostream& out, const OutlineCase& c)
{
    return out << c.name;
}

class OutlineTest : public testing::TestWithParam<OutlineCase> {};

TEST_P(OutlineTest, ShapesAreStrokedAndNeverFilled)
{
    Canvas canvas(100, 100);
    // A blue caller brush checks that the mark does not inherit the painter's brush for its
    // interior.
    canvas.callerBrush = QBrush(Qt::blue);
    // The points are given from the maximum corner to the minimum, so the shape must normalise its
    // rectangle to x 20…80, y 10…90.
    canvas.draw(spanning(GetParam().tool, {80, 90}, {20, 10}, 2));
    EXPECT_EQ(canvas.alpha(50, 50), 0);
    EXPECT_TRUE(canvas.inked(20, 50));
    // A width-2 outline centred on x 80 spans 79…81, so pixel 79 is fully covered. The same holds
    // for row 89 at y 90.
    EXPECT_TRUE(canvas.inked(79, 50));
    EXPECT_TRUE(canvas.inked(50, 10));
    EXPECT_TRUE(canvas.inked(50, 89));
    const auto ink = canvas.inkBounds();
    ASSERT_TRUE(ink.has_value());
    // The limits allow one antialiased pixel beyond the stroke's extent of 19…81 and 9…91.
    EXPECT_GE(ink->left(), 18);
    EXPECT_LE(ink->right(), 81);
    EXPECT_GE(ink->top(), 8);
    EXPECT_LE(ink->bottom(), 91);
}

INSTANTIATE_TEST_SUITE_P(Shapes, OutlineTest,
                         testing::Values(OutlineCase{"rectangle", DrawTool::rectangle},
                                         OutlineCase{"ellipse", DrawTool::ellipse}));

// The number becomes the mark's text.
Mark marker(QPointF centre, QColor color, int number, double width = 3)
{
    Mark mark(DrawTool::marker, centre, color, width, QString::number(number));
    return mark;
}

struct MarkerCase {
    const char* name;
    QColor color;
    QColor number;
};

std::ostream& operator<<(std::ostream& out, const MarkerCase& c)
{
    return out << c.name;
}

class MarkerTest : public testing::TestWithParam<MarkerCase> {};

// A width-3 marker is a disc of radius 11 in its colour, its number drawn across the centre
// in white, or dark on a light colour.
TEST_P(MarkerTest, AFilledDiscWithItsNumberInAContrastingColour)
{
    // With width 3 and a centre of (30, 30), the disc reaches 11 in every direction. Pixel row 43
    // starts 13 away, past the edge.
    Canvas canvas(60, 60);
    canvas.draw(marker({30, 30}, GetParam().color, 8));

    EXPECT_EQ(canvas.at(30, 39), GetParam().color) << "inside the disc, above the digit";
    EXPECT_EQ(canvas.alpha(30, 43), 0) << "outside the radius";
    EXPECT_EQ(canvas.alpha(43, 30), 0);
    int numberPixels = 0;
    // Scans the 13 × 13 pixels around the centre, counting those whose summed channel difference
    // from the expected number colour is under 30.
    for (int y = 24; y <= 36; ++y) {
        for (int x = 24; x <= 36; ++x) {
            const QColor seen = canvas.at(x, y);
            const QColor want = GetParam().number;
            numberPixels += std::abs(seen.red() - want.red()) +
                                        std::abs(seen.green() - want.green()) +
                                        std::abs(seen.blue() - want.blue()) <
                                    30
                                ? 1
                                : 0;
        }
    }
    EXPECT_GT(numberPixels, 8) << "the digit is drawn in the number's colour";
}

// The two light fills, yellow and white, expect a dark number of (28, 28, 30), and the rest expect
// white.
INSTANTIATE_TEST_SUITE_P(Colours, MarkerTest,
                         testing::Values(MarkerCase{"red", QColor(255, 59, 48), Qt::white},
                                         MarkerCase{"blue", QColor(0, 122, 255), Qt::white},
                                         MarkerCase{"black", Qt::black, Qt::white},
                                         MarkerCase{"yellow", QColor(255, 204, 0),
                                                    QColor(28, 28, 30)},
                                         MarkerCase{"white", Qt::white, QColor(28, 28, 30)}));

TEST(MarkDrawingTest, AMarkerGrowsWithTheLineWidthAndStaysInsideItsVisualBounds)
{
    // The ink's width must come within 2 of markerRadius's diameter for each width, and
    // visualBounds must enclose all of the ink, antialiasing included.
    for (double width : {2.0, 3.0, 5.0, 8.0}) {
        Canvas canvas(100, 100);
        const Mark mark = marker({50, 50}, Qt::red, 12, width);
        canvas.draw(mark);
        const auto ink = canvas.inkBounds();
        ASSERT_TRUE(ink.has_value());
        const double radius = markerRadius(width);
        EXPECT_NEAR(ink->width(), radius * 2, 2) << width;
        EXPECT_TRUE(mark.visualBounds().contains(QRectF(*ink))) << width;
    }
}

TEST_P(OutlineTest, AFilledShapeIsFilledWithItsColourAndOutlined)
{
    Canvas canvas(100, 100);
    // A filled shape's interior matches its colour exactly, its outline is inked in the same
    // colour, and pixels beyond the bounds stay empty.
    Mark mark = spanning(GetParam().tool, {80, 90}, {20, 10}, 2, Qt::blue);
    mark.filled = true;
    canvas.draw(mark);
    EXPECT_EQ(canvas.at(50, 50), QColor(Qt::blue));
    EXPECT_TRUE(canvas.inked(20, 50));
    EXPECT_EQ(canvas.alpha(10, 50), 0);
    EXPECT_EQ(canvas.alpha(90, 50), 0);
}

TEST(MarkDrawingTest, TheEllipseIsInscribedInItsBounds)
{
    Canvas canvas(100, 100);
    canvas.draw(spanning(DrawTool::ellipse, {20, 10}, {80, 90}, 2));
    // The rectangle's corner region stays clear; only the ellipse's outline is drawn.
    EXPECT_EQ(canvas.alpha(22, 12), 0);
    // (22, 12) and (78, 88) sit just inside opposite corners of the bounding rectangle (20,
    // 10)–(80, 90), well away from the inscribed ellipse.
    EXPECT_EQ(canvas.alpha(78, 88), 0);
}

// A picture whose upper half (in its own rows) is blue and lower half green, 50 × 40 points
// at two pixels per point.
PointImage twoColourPicture()
{
    // The image is 100 × 80 pixels for 50 × 40 points, so each point spans two pixels each way.
    QImage pixels(100, 80, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::green);
    // QImage rows count downward, so rows 0–39 form the picture's upper half, painted blue.
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 100; ++x)
            pixels.setPixelColor(x, y, Qt::blue);
    }
    return {pixels, QSizeF(50, 40)};
}

TEST(MosaicDrawingTest, WithoutAPictureNothingChanges)
{
    // A solid background lets whole-image equality show that nothing was touched. Both a null
    // picture and a default-constructed PointImage must leave it unchanged.
    Canvas canvas(60, 50, QColor(200, 100, 50));
    const QImage before = canvas.image;
    canvas.draw(spanning(DrawTool::mosaic, {5, 5}, {45, 35}, 3), nullptr);
    EXPECT_EQ(canvas.image, before);

    const PointImage empty;
    canvas.draw(spanning(DrawTool::mosaic, {5, 5}, {45, 35}, 3), &empty);
    EXPECT_EQ(canvas.image, before);
}

TEST(MosaicDrawingTest, ShowsThePictureUprightOnlyInsideItsBounds)
{
    const QColor background(200, 100, 50);
    Canvas canvas(60, 50, background);
    const PointImage picture = twoColourPicture();
    // Reversed corners give bounds x 10…40, y 5…35. Upright means the blue upper half of the
    // picture appears above the middle, y 20.
    canvas.draw(spanning(DrawTool::mosaic, {40, 35}, {10, 5}, 3), &picture);

    // Inside: the picture's top half appears above y = 20, its bottom half below.
    EXPECT_EQ(canvas.at(15, 30), QColor(Qt::blue));
    // (39, 34) is the last pixel inside the bounds, and (10, 5) is the first.
    EXPECT_EQ(canvas.at(15, 10), QColor(Qt::green));
    EXPECT_EQ(canvas.at(39, 34), QColor(Qt::blue));
    EXPECT_EQ(canvas.at(10, 5), QColor(Qt::green));
    // Outside, including the maximum edges: untouched.
    EXPECT_EQ(canvas.at(40, 20), background);
    // Pixel 40 or row 35 starts exactly at the maximum edge, so the bounds end before it.
    EXPECT_EQ(canvas.at(20, 35), background);
    EXPECT_EQ(canvas.at(9, 20), background);
    EXPECT_EQ(canvas.at(20, 4), background);
    EXPECT_EQ(canvas.at(45, 38), background);
}

TEST(MosaicDrawingTest, StaysInsideTheCallersClip)
{
    const QColor background(200, 100, 50);
    Canvas canvas(60, 50, background);
    // The clip keeps only x 0…20, and the mosaic spans x 10…40. Only the strip from 10 to 20 may
    // change, so (25, 10) keeps the background.
    canvas.callerClip = QRectF(0, 0, 20, 50);
    const PointImage picture = twoColourPicture();
    canvas.draw(spanning(DrawTool::mosaic, {10, 5}, {40, 35}, 3), &picture);
    EXPECT_EQ(canvas.at(15, 10), QColor(Qt::green));
    EXPECT_EQ(canvas.at(25, 10), background);
}

TEST(MosaicDrawingTest, ReplacesPixelsInsteadOfBlendingOverThem)
{
    Canvas canvas(60, 50, Qt::red);
    QImage pixels(50, 40, QImage::Format_ARGB32_Premultiplied);
    // With a half-transparent blue picture over red, source-over blending would leave red showing
    // and an alpha of 255. An alpha of 128 and a red of 0 mean the pixels were replaced.
    pixels.fill(QColor(0, 0, 255, 128));
    const PointImage picture{pixels, QSizeF(50, 40)};
    canvas.draw(spanning(DrawTool::mosaic, {10, 10}, {30, 30}, 3), &picture);
    const QColor inside = canvas.at(20, 20);
    EXPECT_NEAR(inside.alpha(), 128, 1);
    EXPECT_EQ(inside.red(), 0);
    EXPECT_EQ(canvas.at(40, 20), QColor(Qt::red));
}

TEST(MosaicDrawingTest, LeavesNoClipBehindForTheNextMark)
{
    const PointImage picture = twoColourPicture();
    Canvas canvas(60, 50);
    // Both marks share one painter, so a clip left by the mosaic over 0…10 would hide the line
    // along y 40 at x 20…50.
    QPainter painter(&canvas.image);
    painter.translate(0, 50);
    painter.scale(1, -1);
    spanning(DrawTool::mosaic, {0, 0}, {10, 10}, 3).draw(painter, &picture);
    spanning(DrawTool::line, {20, 40}, {50, 40}, 4).draw(painter, nullptr);
    painter.end();
    EXPECT_TRUE(canvas.inked(30, 40));
}

TEST(TextDrawingTest, InkLiesAboveAndRightOfTheAnchorWithinTheVisualBounds)
{
    Canvas canvas(300, 120);
    // The string mixes an ascender, a descender, a space and CJK characters. Width 4 gives a
    // 20-pixel font, and (20, 30) acts as the lower-left anchor, with a minus 1 allowed for
    // antialiasing.
    Mark mark(DrawTool::text, {20, 30}, Qt::black, 4, QStringLiteral("Hg 中文"));
    canvas.draw(mark);
    const auto ink = canvas.inkBounds();
    ASSERT_TRUE(ink.has_value()) << "no text drawn";
    const QRectF box = mark.visualBounds();
    EXPECT_GE(ink->left(), 20 - 1);
    EXPECT_GE(ink->top(), 30 - 1);
    EXPECT_GE(ink->left(), box.left());
    EXPECT_GE(ink->top(), box.top());
    EXPECT_LE(ink->right() + 1, box.right());
    EXPECT_LE(ink->bottom() + 1, box.bottom());
    // The descender of g reaches close to the anchor, the ascender close to the box's top.
    EXPECT_LE(ink->top(), 30 + 4);
    // The box is the text box grown by 4 on each side, so the ink's top must reach within 4 + 8 of
    // the box's top edge.
    EXPECT_GE(ink->bottom() + 1, box.bottom() - 4 - 8);
}

TEST(TextDrawingTest, TextIsUprightNotMirrored)
{
    Canvas canvas(100, 100);
    canvas.draw(Mark(DrawTool::text, {20, 20}, Qt::black, 8, QStringLiteral("T")));
    const auto ink = canvas.inkBounds();
    ASSERT_TRUE(ink.has_value());
    // The bar of a T is its widest row and sits at the top of its ink in y-up terms.
    int widestRow = ink->top();
    // widestRow begins at the lowest ink row and moves only to a strictly wider row. A mirrored T
    // would put its bar below the centre.
    for (int y = ink->top(); y <= ink->bottom(); ++y) {
        if (canvas.inkedInRow(y) > canvas.inkedInRow(widestRow))
            widestRow = y;
    }
    EXPECT_GT(widestRow, ink->center().y());
}

TEST(TextDrawingTest, TextTakesTheMarksColour)
{
    Canvas canvas(200, 100);
    canvas.draw(Mark(DrawTool::text, {10, 10}, QColor(0, 0, 255), 8, QStringLiteral("I")));
    const auto ink = canvas.inkBounds();
    ASSERT_TRUE(ink.has_value());
    const QPoint centre = ink->center();
    // The centre of the I's ink falls on its solid stem, which must be exactly the mark's colour.
    EXPECT_EQ(canvas.at(centre.x(), centre.y()), QColor(0, 0, 255));
}

TEST(MarkDrawingTest, MarksThatShowNothingLeaveThePictureAlone)
{
    // Text with an empty string, and the move and eraser tools, must leave every pixel
    // transparent.
    const Mark marks[] = {
        Mark(DrawTool::text, {10, 10}, Qt::black, 4, QString()),
        spanning(DrawTool::move, {10, 10}, {50, 50}, 4),
        spanning(DrawTool::eraser, {10, 10}, {50, 50}, 4),
    };
    for (const Mark& mark : marks) {
        SCOPED_TRACE(rawValue(mark.tool).toStdString());
        Canvas canvas(60, 60);
        canvas.draw(mark);
        EXPECT_FALSE(canvas.inkBounds().has_value());
    }
}

TEST(MarkDrawingTest, AMarkWithoutPointsDrawsNothing)
{
    // Each tool's mark gets text "x" so the text tool would otherwise draw, then loses every
    // point.
    for (DrawTool tool : allDrawTools) {
        Mark mark(tool, {10, 10}, Qt::black, 4, QStringLiteral("x"));
        mark.points.clear();
        Canvas canvas(60, 60);
        canvas.draw(mark);
        EXPECT_FALSE(canvas.inkBounds().has_value()) << rawValue(tool).toStdString();
    }
}

TEST(MarkDrawingTest, EveryToolLeavesThePainterAsItFoundIt)
{
    const PointImage picture = twoColourPicture();
    for (DrawTool tool : allDrawTools) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        // The painter starts with a dashed green pen, a yellow brush, antialiasing off, a 7-pixel
        // font and a flipped transform. Every tool must hand these back unchanged, with
        // source-over composition and no clip, even the mosaic that replaces pixels and clips.
        QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.translate(0, 60);
        painter.scale(1, -1);
        const QPen pen(Qt::green, 1.5, Qt::DashLine, Qt::FlatCap, Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::yellow);
        painter.setRenderHint(QPainter::Antialiasing, false);
        QFont font = painter.font();
        font.setPixelSize(7);
        painter.setFont(font);
        const QTransform transform = painter.transform();

        Mark mark(tool, {5, 5}, Qt::red, 3, QStringLiteral("abc"));
        mark.points.back() = {40, 30};
        mark.draw(painter, &picture);

        EXPECT_EQ(painter.pen(), pen);
        EXPECT_EQ(painter.brush(), QBrush(Qt::yellow));
        EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
        EXPECT_EQ(painter.font(), font);
        EXPECT_EQ(painter.transform(), transform);
        EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver);
        EXPECT_FALSE(painter.hasClipping());
    }
}

// Collects every Qt message while the handler below is installed.
QStringList warnings;

void collectWarning(QtMsgType, const QMessageLogContext&, const QString& message)
{
    warnings << message;
}

TEST(MarkDrawingTest, AnUnusableWidthDrawsWithoutComplaint)
{
    warnings.clear();
    // Qt messages go to collectWarning during painting and the previous handler is restored before
    // the check. Negative, zero, NaN, huge and infinite widths are each tried with every tool.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarning);
    for (double width : {-3.0, 0.0, std::nan(""), 1e9, std::numeric_limits<double>::infinity()}) {
        for (DrawTool tool : allDrawTools) {
            Canvas canvas(40, 40);
            canvas.draw(spanning(tool, {5, 5}, {30, 30}, width));
        }
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST(UprightDrawingTest, AnImageFillsItsTargetWithItsTopRowUppermost)
{
    Canvas canvas(100, 100);
    QImage image(2, 2, QImage::Format_ARGB32_Premultiplied);
    // Row 0 (red, green) is the image's top row and must appear at the top of the y-up target.
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(1, 0, Qt::green);
    image.setPixelColor(0, 1, Qt::blue);
    image.setPixelColor(1, 1, Qt::black);
    QPainter painter(&canvas.image);
    painter.translate(0, 100);
    painter.scale(1, -1);
    drawImageUpright(painter, QRectF(10, 20, 30, 40), image);
    painter.end();

    // Target (10, 20, 30, 40) spans y 20…60, so y 58 lies near its top and y 22 near its bottom.
    // Exact ink bounds show the image stretches over the whole target.
    EXPECT_EQ(canvas.at(12, 58), QColor(Qt::red));
    EXPECT_EQ(canvas.at(38, 58), QColor(Qt::green));
    EXPECT_EQ(canvas.at(12, 22), QColor(Qt::blue));
    EXPECT_EQ(canvas.at(38, 22), QColor(Qt::black));
    const auto ink = canvas.inkBounds();
    ASSERT_TRUE(ink.has_value());
    EXPECT_EQ(*ink, QRect(10, 20, 30, 40));
}

TEST(UprightDrawingTest, TextBoxLowerLeftLandsOnThePoint)
{
    QFont font;
    // A 30-pixel font makes the bar tall enough for the 30 % and 70 % limits to mean something.
    font.setPixelSize(30);
    Canvas canvas(200, 100);
    QPainter painter(&canvas.image);
    painter.translate(0, 100);
    painter.scale(1, -1);
    painter.setPen(Qt::black);
    drawTextUpright(painter, {40, 25}, QStringLiteral("|"), font);
    painter.end();

    const QSizeF box = textSize(QStringLiteral("|"), font);
    const auto ink = canvas.inkBounds();
    ASSERT_TRUE(ink.has_value());
    // A bar spans most of the line, from near the bottom of the box to near its top.
    EXPECT_GE(ink->top(), 25 - 1);
    // The point (40, 25) is the text box's lower-left corner from textSize, so the bar must start
    // within the bottom 30 % of the box, reach above 70 %, and stay inside the box.
    EXPECT_LE(ink->top(), 25 + box.height() * 0.3);
    EXPECT_GE(ink->bottom(), 25 + box.height() * 0.7);
    EXPECT_LE(ink->bottom(), 25 + box.height());
    EXPECT_GE(ink->left(), 40 - 1);
    EXPECT_LE(ink->right(), 40 + box.width());
}

} // namespace
