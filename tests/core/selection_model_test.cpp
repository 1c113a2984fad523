// The selection model of one display: handles, moving and resizing by whole pixels, the corner
// a pointer names, and which listed window a click would select.

#include "core/SelectionModel.h"

#include <QRect>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace lumaquill {

inline void PrintTo(const CanvasRect& rect, std::ostream* out)
{
    *out << "left " << rect.left << ", bottom " << rect.bottom << ", right " << rect.right
         << ", top " << rect.top;
}

namespace testing {
namespace {

// A display of 400 × 300 points.
constexpr QSizeF viewSize{400, 300};

// The pointer at a widget position (y downwards), as the view hands it in.
QPointF pointer(int x, int y)
{
    return {double(x), viewSize.height() - y};
}

// Two windows of a 400 × 300 pixel screen, in the platform's pixels (y downwards), top-most
// first. In canvas points (y upwards) the upper one spans x 50…250, y 150…250 and the lower
// one x 150…350, y 50…200; they overlap at x 150…250, y 150…200.
const QRect upperFrame(50, 50, 200, 100);
const QRect lowerFrame(150, 100, 200, 150);
constexpr CanvasRect upperWindow{50, 150, 250, 250};
constexpr CanvasRect lowerWindow{150, 50, 350, 200};
constexpr CanvasRect wholeScreen{0, 0, 400, 300};

TEST(SelectionModel, HandlesAreNumberedByRowAndColumnFromTheBottomLeft)
{
    SelectionModel model(viewSize, viewSize.toSize());
    model.select({100, 100, 300, 200});

    const std::map<int, QPointF> handles = model.handles();

    std::vector<int> indices;
    for (const auto& [index, point] : handles)
        indices.push_back(index);
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8}));
    EXPECT_EQ(handles.at(0), QPointF(100, 100));
    EXPECT_EQ(handles.at(1), QPointF(200, 100));
    EXPECT_EQ(handles.at(5), QPointF(300, 150));
    EXPECT_EQ(handles.at(8), QPointF(300, 200));
}

TEST(SelectionModel, WithoutASelectionKeysChangeNothing)
{
    SelectionModel model(viewSize, viewSize.toSize());

    EXPECT_FALSE(model.nudge({1, 0}));
    EXPECT_FALSE(model.resizeBy({1, 0}));
    EXPECT_TRUE(model.selection().isEmpty());
}

TEST(SelectionModel, MovingPastTheEdgeStopsThereWithTheSizeKept)
{
    SelectionModel model(viewSize, viewSize.toSize());
    const CanvasRect start{100, 100, 300, 200};

    model.moveFrom(start, {250, -150});

    EXPECT_EQ(model.selection(), (CanvasRect{200, 0, 400, 100}));
}

TEST(SelectionModel, ResizingPastTheOppositeEdgeFlipsTheSelection)
{
    SelectionModel model(viewSize, viewSize.toSize());
    const CanvasRect start{100, 100, 300, 200};

    model.resizeFrom(2, start, {50, 250}); // the bottom-right corner, dragged up and left

    EXPECT_EQ(model.selection(), (CanvasRect{50, 200, 100, 250}));
}

TEST(SelectionModel, TheLastPixelColumnAndRowStandForTheFarEdges)
{
    SelectionModel dense({400, 300}, {800, 600}); // two pixels a point

    EXPECT_EQ(dense.corner({399.5, 0.5}), QPointF(400, 0));
    EXPECT_EQ(dense.corner({399, 1}), QPointF(399, 1));
    EXPECT_EQ(dense.corner({-5, 400}), QPointF(0, 300));
}

TEST(SelectionModel, ANarrowSelectionOffersNoHandle)
{
    SelectionModel model(viewSize, viewSize.toSize());
    model.select({100, 100, 101, 200});
    EXPECT_EQ(model.handleNear({100, 100}), std::nullopt);

    model.select({100, 100, 300, 200});
    EXPECT_EQ(model.handleNear({104, 95}), 0);
    EXPECT_EQ(model.handleNear({120, 120}), std::nullopt);
}

TEST(SelectionModel, ACanvasOfNoSizeStaysEmpty)
{
    SelectionModel model({std::nan(""), -4}, {});

    model.select({10, 10, 50, 50});

    EXPECT_EQ(model.bounds(), CanvasRect{});
    EXPECT_TRUE(model.selection().isEmpty());
}

struct PointerCase {
    const char* name;
    QPoint widget; // the pointer's position, y downwards
    CanvasRect expected;
};

void PrintTo(const PointerCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class SelectionModelWindowAt : public ::testing::TestWithParam<PointerCase> {};

TEST_P(SelectionModelWindowAt, TheTopMostWindowUnderThePointedPixelWins)
{
    SelectionModel model(viewSize, viewSize.toSize());
    model.setWindowFrames({upperFrame, lowerFrame});
    const QPoint at = GetParam().widget;
    EXPECT_EQ(model.windowAt(pointer(at.x(), at.y())), GetParam().expected);
}

// The pointer names the pixel below and to the right of it: a frame's first row and column
// are inside, the row and column just past its far edges are not.
INSTANTIATE_TEST_SUITE_P(
    Pointers, SelectionModelWindowAt,
    ::testing::Values(PointerCase{"OverlapGoesToTheUpperWindow", {200, 120}, upperWindow},
                      PointerCase{"OnlyTheLowerWindow", {300, 200}, lowerWindow},
                      PointerCase{"FirstPixelOfAFrame", {50, 50}, upperWindow},
                      PointerCase{"LastPixelOfAFrame", {249, 149}, upperWindow},
                      PointerCase{"ColumnPastTheRightEdge", {250, 60}, wholeScreen},
                      PointerCase{"RowPastTheBottomEdge", {60, 150}, wholeScreen},
                      PointerCase{"NoWindowGivesTheWholeScreen", {10, 10}, wholeScreen},
                      PointerCase{"PastTheCanvasIsClampedToIt", {500, -40}, wholeScreen}),
    [](const auto& info) { return std::string(info.param.name); });

struct FrameCase {
    const char* name;
    QSize pixels; // of the 400 × 300 point display
    QRect frame;
    QPoint widget;
    CanvasRect expected;
};

void PrintTo(const FrameCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class SelectionModelWindowFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(SelectionModelWindowFrames, FramesAreClippedToTheScreenInItsPoints)
{
    SelectionModel model(viewSize, GetParam().pixels);
    model.setWindowFrames({GetParam().frame});
    const QPoint at = GetParam().widget;
    EXPECT_EQ(model.windowAt(pointer(at.x(), at.y())), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SelectionModelWindowFrames,
    ::testing::Values(
        FrameCase{
            "PartlyOffTheTopLeft", {400, 300}, {-10, -20, 100, 50}, {5, 5}, {0, 270, 90, 300}},
        FrameCase{"PartlyOffTheBottomRight",
                  {400, 300},
                  {350, 280, 100, 50},
                  {399, 299},
                  {350, 0, 400, 20}},
        FrameCase{"LargerThanTheScreen", {400, 300}, {-8, -8, 416, 316}, {200, 150}, wholeScreen},
        FrameCase{
            "WhollyOffScreenIsIgnored", {400, 300}, {400, 0, 100, 100}, {399, 0}, wholeScreen},
        FrameCase{"EmptyIsIgnored", {400, 300}, {10, 10, 0, 40}, {10, 20}, wholeScreen},
        FrameCase{
            "TwoPixelsAPoint", {800, 600}, {100, 100, 201, 100}, {60, 60}, {50, 200, 150.5, 250}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace testing
} // namespace lumaquill
