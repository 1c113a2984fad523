// The y-up rectangle of the capture editor: named edges, containment with the maximum edges
// left out, and the conversion to and from QRectF's y-up reading.

#include "core/CanvasRect.h"

#include <gtest/gtest.h>

namespace lumaquill {
namespace {

// Edges are given in left, bottom, right, top order; corners 250, 60 and 50, 200 give left 50,
// bottom 60, width 200 and height 140.
TEST(CanvasRect, SpanningNamesTheEdgesWhicheverCornersAreGiven)
{
    const CanvasRect rect = CanvasRect::spanning({250, 60}, {50, 200});

    EXPECT_EQ(rect, (CanvasRect{50, 60, 250, 200}));
    EXPECT_EQ(rect.width(), 200);
    EXPECT_EQ(rect.height(), 140);
    EXPECT_EQ(rect.bottomLeft(), QPointF(50, 60));
}

// Minimum edges are inside and maximum ones outside, so a zero-sized rectangle contains no point,
// not even its own corner.
TEST(CanvasRect, ContainsItsMinimumEdgesButNotItsMaximumOnes)
{
    const CanvasRect rect{100, 100, 300, 200};

    EXPECT_TRUE(rect.contains({100, 100}));
    EXPECT_TRUE(rect.contains({299.5, 199.5}));
    EXPECT_FALSE(rect.contains({300, 150}));
    EXPECT_FALSE(rect.contains({200, 200}));
    EXPECT_FALSE(CanvasRect::atSize({100, 100}, {0, 0}).contains({100, 100}));
}

// QRectF 40, 60, 320, 200 becomes left 40, bottom 60, right 360, top 260, and converts back to the
// same QRectF.
TEST(CanvasRect, QRectFsMinimumYIsTheBottomEdge)
{
    const QRectF yUp(40, 60, 320, 200);

    const CanvasRect rect = CanvasRect::fromYUp(yUp);

    EXPECT_EQ(rect, (CanvasRect{40, 60, 360, 260}));
    EXPECT_EQ(rect.toYUp(), yUp);
}

// clampedTo gives an empty CanvasRect when nothing overlaps, while intersected gives no value at
// all.
TEST(CanvasRect, ClampingToTheBoundsKeepsTheOverlapOrNothing)
{
    const CanvasRect bounds{0, 0, 400, 300};

    EXPECT_EQ((CanvasRect{-50, 250, 150, 350}).clampedTo(bounds), (CanvasRect{0, 250, 150, 300}));
    EXPECT_EQ((CanvasRect{500, 500, 600, 600}).clampedTo(bounds), CanvasRect{});
    EXPECT_FALSE((CanvasRect{500, 500, 600, 600}).intersected(bounds).has_value());
    // Touching rectangles overlap in a line.
    EXPECT_EQ((CanvasRect{400, 0, 500, 300}).intersected(bounds), (CanvasRect{400, 0, 400, 300}));
}

// Both width and height must reach the given size; a 0-wide rectangle counts as empty.
TEST(CanvasRect, SpansAtLeastAsksBothDirections)
{
    EXPECT_TRUE((CanvasRect{0, 0, 2, 2}).spansAtLeast(2));
    EXPECT_FALSE((CanvasRect{0, 0, 1, 200}).spansAtLeast(2));
    EXPECT_FALSE((CanvasRect{0, 0, 200, 1.5}).spansAtLeast(2));
    EXPECT_TRUE((CanvasRect{0, 0, 0, 10}).isEmpty());
}

} // namespace
} // namespace lumaquill
