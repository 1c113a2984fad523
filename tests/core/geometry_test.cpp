/*
 * Pins down the rectangle helpers: a rectangle spanned by two corners, point containment that
 * includes the minimum edges, and intersection returned as an optional or as a zero rectangle. It
 * also covers rounding outward to whole numbers, growing by a margin, and union. Most cases are
 * gtest parameter tables. Every rectangle comparison goes through expectRect, which checks x, y,
 * width and height each with EXPECT_DOUBLE_EQ's four-ULP tolerance.
 */
#include "core/Geometry.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace lumaquill;

namespace {

// Reports each of the four fields on its own, so a failure shows which coordinate is off.
void expectRect(const QRectF& actual, const QRectF& expected)
{
    EXPECT_DOUBLE_EQ(actual.x(), expected.x());
    EXPECT_DOUBLE_EQ(actual.y(), expected.y());
    EXPECT_DOUBLE_EQ(actual.width(), expected.width());
    EXPECT_DOUBLE_EQ(actual.height(), expected.height());
}

struct NormalizedCase {
    QPointF a;
    QPointF b;
    QRectF expected;
};

// Prints the two corners, so a failing parameter shows its input instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const NormalizedCase& c)
{
    return out << "(" << c.a.x() << ", " << c.a.y() << ") – (" << c.b.x() << ", " << c.b.y() << ")";
}

class NormalizedRectTest : public testing::TestWithParam<NormalizedCase> {};

// For example (10,20) and (4,30) give x 4, y 20, width 10−4=6 and height 30−20=10, in either
// order. Two equal points give a zero-size rectangle at that point.
TEST_P(NormalizedRectTest, SpansBothPointsFromTheMinimumCorner)
{
    expectRect(normalizedRect(GetParam().a, GetParam().b), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Corners, NormalizedRectTest,
                         testing::Values(NormalizedCase{{10, 20}, {4, 30}, {4, 20, 6, 10}},
                                         NormalizedCase{{4, 30}, {10, 20}, {4, 20, 6, 10}},
                                         NormalizedCase{{-5, -7}, {5, 7}, {-5, -7, 10, 14}},
                                         NormalizedCase{{3.5, 3.5}, {3.5, 3.5}, {3.5, 3.5, 0, 0}},
                                         NormalizedCase{{0, 10}, {50, 10}, {0, 10, 50, 0}}));

struct ContainsCase {
    QRectF rect;
    QPointF point;
    bool inside;
};

std::ostream& operator<<(std::ostream& out, const ContainsCase& c)
{
    return out << "(" << c.point.x() << ", " << c.point.y() << ") in (" << c.rect.x() << ", "
               << c.rect.y() << ", " << c.rect.width() << ", " << c.rect.height() << ")";
}

class RectContainsTest : public testing::TestWithParam<ContainsCase> {};

// A point on the minimum edge counts, one on the maximum edge does not, so a zero-width or
// zero-height rectangle holds no point. (10,10,−10,−10) covers 0 to 10 on both axes, like its
// normalised form.
TEST_P(RectContainsTest, IncludesMinimumEdgesAndExcludesMaximumEdges)
{
    EXPECT_EQ(rectContains(GetParam().rect, GetParam().point), GetParam().inside);
}

INSTANTIATE_TEST_SUITE_P(Edges, RectContainsTest,
                         testing::Values(ContainsCase{{0, 0, 10, 10}, {0, 0}, true},
                                         ContainsCase{{0, 0, 10, 10}, {5, 5}, true},
                                         ContainsCase{{0, 0, 10, 10}, {9.999, 9.999}, true},
                                         ContainsCase{{0, 0, 10, 10}, {10, 5}, false},
                                         ContainsCase{{0, 0, 10, 10}, {5, 10}, false},
                                         ContainsCase{{0, 0, 10, 10}, {-0.001, 5}, false},
                                         ContainsCase{{5, 5, 0, 0}, {5, 5}, false},
                                         ContainsCase{{0, 0, 10, 0}, {5, 0}, false},
                                         // A rectangle spanned backwards covers the same area.
                                         ContainsCase{{10, 10, -10, -10}, {5, 5}, true},
                                         ContainsCase{{10, 10, -10, -10}, {10, 10}, false}));

TEST(RectIntersectionTest, OverlappingRectanglesGiveTheirCommonPart)
{
    // The overlap runs on x from max(0,5)=5 to min(10,15)=10, and on y from 2 to min(10,6)=6,
    // giving (5,2,5,4).
    const auto overlap = rectIntersection({0, 0, 10, 10}, {5, 2, 10, 4});
    ASSERT_TRUE(overlap.has_value());
    expectRect(*overlap, {5, 2, 5, 4});
}

// Rectangles that only share an edge or a corner still intersect, in a zero-width or zero-size
// rectangle; only a real gap gives nullopt.
TEST(RectIntersectionTest, TouchingRectanglesOverlapInAZeroSizeRectangle)
{
    const auto edge = rectIntersection({0, 0, 10, 10}, {10, 3, 5, 5});
    ASSERT_TRUE(edge.has_value());
    expectRect(*edge, {10, 3, 0, 5});

    const auto corner = rectIntersection({0, 0, 10, 10}, {10, 10, 5, 5});
    ASSERT_TRUE(corner.has_value());
    expectRect(*corner, {10, 10, 0, 0});
}

TEST(RectIntersectionTest, DisjointRectanglesHaveNoIntersection)
{
    EXPECT_FALSE(rectIntersection({0, 0, 10, 10}, {10.5, 0, 5, 5}).has_value());
    EXPECT_FALSE(rectIntersection({0, 0, 10, 10}, {0, -6, 5, 5}).has_value());
    // With no overlap, the OrZero form gives the zero rectangle at the origin.
    expectRect(rectIntersectionOrZero({0, 0, 10, 10}, {20, 20, 5, 5}), {0, 0, 0, 0});
}

TEST(RectIntersectionTest, OrZeroPassesARealOverlapThrough)
{
    expectRect(rectIntersectionOrZero({0, 0, 10, 10}, {-5, -5, 10, 10}), {0, 0, 5, 5});
}

TEST(RectIntegralTest, RoundsEdgesOutwards)
{
    // Left and top round down, right and bottom round up. 0.5..10.5 becomes 0..11 and 1.25..3.75
    // becomes 1..4, giving width 11 and height 3.
    expectRect(rectIntegral({0.5, 1.25, 10, 2.5}), {0, 1, 11, 3});
    expectRect(rectIntegral({-0.5, -1.5, 1, 1}), {-1, -2, 2, 2});
    expectRect(rectIntegral({2, 3, 4, 5}), {2, 3, 4, 5});
}

TEST(RectGrownByTest, GrowsAndShrinksOnEverySide)
{
    // Each side moves out by 24, so width 100+48=148 and a zero height becomes 48. A negative
    // amount shrinks by 2 on every side, 10−4=6.
    expectRect(rectGrownBy({0, 0, 100, 0}, 24), {-24, -24, 148, 48});
    expectRect(rectGrownBy({0, 0, 10, 10}, -2), {2, 2, 6, 6});
}

TEST(RectUnionTest, CoversBothRectangles)
{
    // The union spans x from 0 to 25 and y from −5 to 10.
    expectRect(rectUnion({0, 0, 10, 10}, {20, -5, 5, 5}), {0, -5, 25, 15});
}

TEST(RectUnionTest, AnEmptyRectangleLeavesTheOtherUnchanged)
{
    // A null rectangle adds nothing instead of pulling the union out to the origin.
    expectRect(rectUnion(QRectF(), {3, 4, 5, 6}), {3, 4, 5, 6});
    expectRect(rectUnion({3, 4, 5, 6}, QRectF()), {3, 4, 5, 6});
}

TEST(RectUnionTest, ARectangleSpannedBackwardsStillCounts)
{
    // The backwards rectangle counts as 0..10 on each axis, so the union runs from 0 to 25.
    expectRect(rectUnion({10, 10, -10, -10}, {20, 20, 5, 5}), {0, 0, 25, 25});
}

} // namespace
