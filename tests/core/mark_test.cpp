/*
 * Checks Mark's data without painting: what the constructor stores, copying, bounds from the first
 * and last points, the text font chosen from the width, visualBounds margins, textSize, and
 * hitTest for each tool. Most tests build marks with spanning, textMark or filledMark and compare
 * rectangles field by field through expectRect. The hit tests run as one parameterised suite, each
 * case giving a mark, a probe point, a reach radius and whether it should hit. A separate test
 * probes the exact edges of a text mark's grown box.
 */
#include "core/Mark.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <ostream>

using namespace lumaquill;

namespace {

// The second point is replaced so the mark runs from start to end.
Mark spanning(DrawTool tool, QPointF start, QPointF end, double width = 2)
{
    Mark mark(tool, start, Qt::red, width);
    mark.points.back() = end;
    return mark;
}

Mark textMark(QPointF anchor, const QString& text, double width = 2)
{
    return Mark(DrawTool::text, anchor, Qt::blue, width, text);
}

// A filled shape over (0, 0)–(100, 100), width 2.
Mark filledMark(DrawTool tool)
{
    // The rectangle and ellipse cases both span (0, 0)–(100, 100).
    Mark mark = spanning(tool, {0, 0}, {100, 100});
    mark.filled = true;
    return mark;
}

void expectRect(const QRectF& actual, const QRectF& expected)
{
    // EXPECT_DOUBLE_EQ allows only rounding-level differences, and separate checks name the
    // component that fails.
    EXPECT_DOUBLE_EQ(actual.x(), expected.x());
    EXPECT_DOUBLE_EQ(actual.y(), expected.y());
    EXPECT_DOUBLE_EQ(actual.width(), expected.width());
    EXPECT_DOUBLE_EQ(actual.height(), expected.height());
}

TEST(MarkTest, ANewMarkHoldsItsStartPointTwiceAndTheGivenFields)
{
    const Mark mark(DrawTool::arrow, {12, 34}, QColor(1, 2, 3), 5, QStringLiteral("x"));
    EXPECT_EQ(mark.tool, DrawTool::arrow);
    ASSERT_EQ(mark.points.size(), 2u);
    EXPECT_EQ(mark.points[0], QPointF(12, 34));
    EXPECT_EQ(mark.points[1], QPointF(12, 34));
    EXPECT_EQ(mark.color, QColor(1, 2, 3));
    EXPECT_EQ(mark.width, 5);
    EXPECT_EQ(mark.text, QStringLiteral("x"));
    // A new mark's bounds collapse to a zero-size rectangle at its start point.
    expectRect(mark.bounds(), {12, 34, 0, 0});
}

TEST(MarkTest, CopyingAMarkCopiesItsPoints)
{
    Mark original(DrawTool::pen, {0, 0}, Qt::red, 2);
    Mark copy = original;
    // Growing the copy leaves the original at two points, so the point list is not shared.
    copy.points.push_back({5, 5});
    EXPECT_EQ(original.points.size(), 2u);
    EXPECT_EQ(copy.points.size(), 3u);
}

TEST(MarkTest, BoundsSpanTheFirstAndLastPointOnly)
{
    Mark stroke(DrawTool::pen, {10, 10}, Qt::red, 2);
    // Only (10, 10) and (30, 40) count, giving width 20 and height 30. The far-off middle point
    // (500, −300) is ignored.
    stroke.points = {{10, 10}, {500, -300}, {30, 40}};
    expectRect(stroke.bounds(), {10, 10, 20, 30});
}

TEST(MarkTest, AMarkWithoutPointsHasZeroBounds)
{
    Mark mark(DrawTool::rectangle, {7, 8}, Qt::red, 2);
    mark.points.clear();
    // With no points, the bounds become the null rectangle at the origin rather than anything near
    // the old start.
    expectRect(mark.bounds(), {0, 0, 0, 0});
}

struct FontCase {
    double width;
    int pixelSize;
};

TEST(MarkTest, TextFontIsMediumApplicationFontSizedByWidth)
{
    // The pixel size is five times the width, with a floor of 18: 4 gives 20 and 10 gives 50,
    // while 3.6 × 5 = 18 and anything smaller also gives 18.
    const FontCase cases[] = {{1, 18}, {2, 18}, {3.6, 18}, {4, 20}, {8, 40}, {10, 50}};
    for (const FontCase& c : cases) {
        SCOPED_TRACE(c.width);
        const TextAttributes attributes = textMark({0, 0}, "a", c.width).textAttributes();
        EXPECT_EQ(attributes.font.pixelSize(), c.pixelSize);
        EXPECT_EQ(attributes.font.weight(), QFont::Medium);
        EXPECT_EQ(attributes.font.family(), QGuiApplication::font().family());
        EXPECT_EQ(attributes.color, QColor(Qt::blue));
    }
}

TEST(MarkTest, AnUndefinedOrHugeWidthStillGivesAUsableFont)
{
    // A NaN width falls back to the 18 floor, and a width of 1e12 must land between 18 and 4096.
    const int nanSize = textMark({0, 0}, "a", std::nan("")).textAttributes().font.pixelSize();
    EXPECT_EQ(nanSize, 18);
    const int hugeSize = textMark({0, 0}, "a", 1e12).textAttributes().font.pixelSize();
    EXPECT_GE(hugeSize, 18);
    EXPECT_LE(hugeSize, 4096);
}

TEST(MarkTest, VisualBoundsOfALineCoverWidthAndMargin)
{
    // The line's extent (0, 0)–(100, 0) grows by 24 on every side for width 4.
    expectRect(spanning(DrawTool::line, {0, 0}, {100, 0}, 4).visualBounds(), {-24, -24, 148, 48});
}

TEST(MarkTest, VisualBoundsOfAPenStrokeCoverEveryPoint)
{
    Mark stroke(DrawTool::pen, {0, 0}, Qt::red, 2);
    stroke.points = {{0, 0}, {0, 0}, {-50, 80}, {200, -30}, {10, 10}};
    // The points span x −50…200 and y −30…80, and the result grows that by 22 per side for width
    // 2. Both this and the line case fit a margin of width + 20. Unlike bounds, every point
    // counts.
    expectRect(stroke.visualBounds(), {-72, -52, 294, 154});
}

TEST(MarkTest, VisualBoundsOfATextMarkAreItsBoxGrownByFour)
{
    const Mark mark = textMark({30, 40}, QStringLiteral("中文 text"), 4);
    const QSizeF box = textSize(mark.text, mark.textAttributes().font);
    ASSERT_GT(box.width(), 0);
    ASSERT_GT(box.height(), 0);
    // Anchor (30, 40) moves to (26, 36), and the text box's size grows by 8.
    expectRect(mark.visualBounds(), {26, 36, box.width() + 8, box.height() + 8});
}

TEST(MarkTest, TextSizeGrowsWithTheTextAndKeepsOneLineHeight)
{
    const QFont font = textMark({0, 0}, "", 4).textAttributes().font;
    const QSizeF one = textSize(QStringLiteral("m"), font);
    const QSizeF three = textSize(QStringLiteral("mmm"), font);
    // Three m's measure three times one m and keep one line's height, and an empty string has zero
    // width.
    EXPECT_NEAR(three.width(), one.width() * 3, 0.01);
    EXPECT_DOUBLE_EQ(three.height(), one.height());
    EXPECT_EQ(textSize(QString(), font).width(), 0);
}

// radius is the reach around point, added to the mark's own half width when testing hits.
struct HitCase {
    const char* name;
    Mark mark;
    QPointF point;
    double radius;
    bool hit;
};

std::ostream& operator<<(std::ostream& out, const HitCase& c)
{
    return out << c.name;
}

class MarkHitTest : public testing::TestWithParam<HitCase> {};

TEST_P(MarkHitTest, TouchesTheMarkOnlyWhereItIsDrawn)
{
    EXPECT_EQ(GetParam().mark.hitTest(GetParam().point, GetParam().radius), GetParam().hit);
}

// The path runs right, then up, so (50, 50) lies 50 from both of its segments.
Mark wanderingPen()
{
    Mark stroke(DrawTool::pen, {0, 0}, Qt::red, 2);
    stroke.points = {{0, 0}, {0, 0}, {100, 0}, {100, 100}};
    return stroke;
}

// Only one point means no segment, so even the point itself is not hit.
Mark lonePoint()
{
    Mark mark(DrawTool::pen, {10, 10}, Qt::red, 2);
    mark.points = {{10, 10}};
    return mark;
}

// Worked numbers: a width-4 rectangle with radius 8 reaches 8 + 2 = 10 from its edge, so y 110
// hits and 111 misses. A width-2 line reaches 9, past its ends too, so 108 hits and 110 misses.
// Mosaic bounds grow by 8 to −8…58, with the minimum edge included and the maximum excluded. A
// width-3 marker reaches 11 + 8 = 19, so (69, 50) hits while (64, 64), about 19.8 away, misses.
// Text hits its box grown by 4, whose left edge is 96.
INSTANTIATE_TEST_SUITE_P(
    Tools, MarkHitTest,
    testing::Values(
        HitCase{"rectangle edge",
                spanning(DrawTool::rectangle, {0, 0}, {100, 100}, 4),
                {50, 95},
                8,
                true},
        HitCase{"rectangle at exactly tolerance",
                spanning(DrawTool::rectangle, {0, 0}, {100, 100}, 4),
                {50, 110},
                8,
                true},
        HitCase{"rectangle inside",
                spanning(DrawTool::rectangle, {0, 0}, {100, 100}, 4),
                {50, 50},
                8,
                false},
        HitCase{"rectangle just beyond tolerance",
                spanning(DrawTool::rectangle, {0, 0}, {100, 100}, 4),
                {50, 111},
                8,
                false},
        HitCase{"rectangle drawn backwards",
                spanning(DrawTool::rectangle, {100, 100}, {0, 0}, 4),
                {-5, 50},
                8,
                true},
        HitCase{"ellipse outline",
                spanning(DrawTool::ellipse, {0, 0}, {100, 50}, 2),
                {100, 25},
                8,
                true},
        HitCase{"ellipse centre",
                spanning(DrawTool::ellipse, {0, 0}, {100, 50}, 2),
                {50, 25},
                8,
                false},
        HitCase{"ellipse near top",
                spanning(DrawTool::ellipse, {0, 0}, {100, 50}, 2),
                {50, 45},
                8,
                true},
        HitCase{"flat ellipse on its line",
                spanning(DrawTool::ellipse, {0, 10}, {100, 10}, 2),
                {50, 10},
                8,
                false},
        HitCase{
            "mosaic centre", spanning(DrawTool::mosaic, {0, 0}, {50, 50}, 2), {25, 25}, 8, true},
        HitCase{"mosaic within radius",
                spanning(DrawTool::mosaic, {0, 0}, {50, 50}, 2),
                {55, 25},
                8,
                true},
        HitCase{"mosaic beyond radius",
                spanning(DrawTool::mosaic, {0, 0}, {50, 50}, 2),
                {59, 25},
                8,
                false},
        HitCase{"mosaic at grown maximum edge",
                spanning(DrawTool::mosaic, {0, 0}, {50, 50}, 2),
                {58, 25},
                8,
                false},
        HitCase{"mosaic at grown minimum edge",
                spanning(DrawTool::mosaic, {0, 0}, {50, 50}, 2),
                {-8, 25},
                8,
                true},
        HitCase{"line near its middle",
                spanning(DrawTool::line, {0, 0}, {100, 0}, 2),
                {50, 9},
                8,
                true},
        HitCase{"line beyond tolerance",
                spanning(DrawTool::line, {0, 0}, {100, 0}, 2),
                {50, 9.5},
                8,
                false},
        HitCase{
            "line past its end", spanning(DrawTool::line, {0, 0}, {100, 0}, 2), {108, 0}, 8, true},
        HitCase{"line far past its end",
                spanning(DrawTool::line, {0, 0}, {100, 0}, 2),
                {110, 0},
                8,
                false},
        HitCase{"zero-length line near its point",
                spanning(DrawTool::line, {20, 20}, {20, 20}),
                {26, 26},
                8,
                true},
        HitCase{"zero-length line away from its point",
                spanning(DrawTool::line, {20, 20}, {20, 20}),
                {30, 20},
                8,
                false},
        HitCase{"arrow shaft", spanning(DrawTool::arrow, {0, 0}, {0, 100}, 2), {3, 40}, 8, true},
        HitCase{"pen middle segment", wanderingPen(), {100, 50}, 8, true},
        HitCase{"pen off its path", wanderingPen(), {50, 50}, 8, false},
        HitCase{"highlighter tolerance grows with its width",
                spanning(DrawTool::highlighter, {0, 0}, {100, 0}, 10),
                {50, 12},
                8,
                true},
        HitCase{"single point has no segment", lonePoint(), {10, 10}, 8, false},
        HitCase{"move mark is a polyline",
                spanning(DrawTool::move, {0, 0}, {100, 0}, 2),
                {50, 0},
                8,
                true},
        HitCase{"eraser mark is a polyline",
                spanning(DrawTool::eraser, {0, 0}, {100, 0}, 2),
                {50, 30},
                8,
                false},
        HitCase{"filled rectangle deep inside", filledMark(DrawTool::rectangle), {50, 50}, 8, true},
        HitCase{"filled ellipse at its centre", filledMark(DrawTool::ellipse), {50, 50}, 8, true},
        HitCase{
            "filled ellipse beyond its corner", filledMark(DrawTool::ellipse), {0, 0}, 8, false},
        // A width-3 marker is a disc of radius 11; the eraser reaches 8 beyond it.
        HitCase{"marker at its centre",
                Mark(DrawTool::marker, {50, 50}, Qt::red, 3, "1"),
                {50, 50},
                8,
                true},
        HitCase{"marker within reach",
                Mark(DrawTool::marker, {50, 50}, Qt::red, 3, "1"),
                {69, 50},
                8,
                true},
        HitCase{"marker out of reach",
                Mark(DrawTool::marker, {50, 50}, Qt::red, 3, "1"),
                {64, 64},
                8,
                false},
        HitCase{"text at its anchor", textMark({100, 100}, "hello"), {100, 100}, 8, true},
        HitCase{"text in the margin", textMark({100, 100}, "hello"), {97, 97}, 8, true},
        HitCase{"text outside its grown box", textMark({100, 100}, "hello"), {95, 100}, 8, false},
        HitCase{"text below its box", textMark({100, 100}, "hello"), {110, 90}, 8, false}));

TEST(MarkTest, TextIsHitInsideItsBoxGrownByFourAndNowhereElse)
{
    const Mark mark = textMark({100, 100}, QStringLiteral("hello"));
    const QRectF box = mark.visualBounds();
    // The grown box includes its top and left edges but excludes its right and bottom edges, so a
    // point just inside the far corner hits. Points on the right or bottom edge, or just above the
    // top, miss.
    EXPECT_TRUE(mark.hitTest({box.right() - 0.01, box.bottom() - 0.01}, 8));
    EXPECT_FALSE(mark.hitTest({box.right(), box.center().y()}, 8));
    EXPECT_FALSE(mark.hitTest({box.center().x(), box.bottom()}, 8));
    EXPECT_FALSE(mark.hitTest({box.center().x(), box.top() - 0.01}, 8));
}

} // namespace
