// Where the editor's view places the toolbar and the size label beside a selection, and the
// pointer's shape over handles and tools.

#include "core/EditorLayout.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace lumaquill::testing {
namespace {

constexpr QSizeF viewSize{400, 300};

struct Placement {
    const char* name;
    QSizeF view;
    CanvasRect selection;
    QPointF expected; // the toolbar's lower-left corner
};

void PrintTo(const Placement& entry, std::ostream* out)
{
    *out << entry.name;
}

class ToolbarPlacement : public ::testing::TestWithParam<Placement> {
protected:
    static constexpr QSizeF toolbarSize{520, 70};
};

TEST_P(ToolbarPlacement, ToolbarSitsBesideTheSelectionInsideTheView)
{
    const EditorLayout layout(GetParam().view, GetParam().selection);

    EXPECT_EQ(layout.toolbarPosition(toolbarSize), GetParam().expected);
}

// Toolbar 520 × 70; a 10-point gap to the selection, an 8-point margin to the view.
INSTANTIATE_TEST_SUITE_P(
    CaptureEditorToolbarPlaces, ToolbarPlacement,
    ::testing::Values(
        // Right-aligned with the selection, its top 10 below the selection's bottom.
        Placement{"BelowRightAligned", {1200, 800}, {300, 300, 900, 500}, {380, 220}},
        // 87 points above the view's bottom leave no room below: above, 10 over the top.
        Placement{"AboveWhenTooCloseToTheBottom", {1200, 800}, {300, 87, 900, 287}, {380, 297}},
        Placement{"BelowWithExactlyEnoughRoom", {1200, 800}, {300, 88, 900, 288}, {380, 8}},
        // The whole view: inside, 8 from the top and the right.
        Placement{"WholeView", {1200, 800}, {0, 0, 1200, 800}, {672, 722}},
        Placement{"NarrowAtTheFarLeft", {1200, 800}, {0, 300, 60, 500}, {8, 220}},
        // A view narrower than the toolbar plus margins keeps the left margin.
        Placement{"ViewNarrowerThanTheToolbar", {300, 400}, {100, 200, 250, 300}, {8, 120}}),
    [](const auto& info) { return std::string(info.param.name); });

// The size label.

TEST(EditorLayoutSizeLabel, SizeLabelSitsAboveTheSelectionOrInsideItAtTheTop)
{
    EXPECT_EQ(EditorLayout(viewSize, {100, 80, 300, 220}).sizeLabelPosition(), QPointF(104, 226));

    EXPECT_EQ(EditorLayout(viewSize, {100, 150, 300, 300}).sizeLabelPosition(), QPointF(104, 278));
}

struct LabelPlacement {
    const char* name;
    QSizeF view;
    CanvasRect selection;
    QPointF expected;
};

void PrintTo(const LabelPlacement& entry, std::ostream* out)
{
    *out << entry.name;
}

class SizeLabelPlacement : public ::testing::TestWithParam<LabelPlacement> {};

// A 520 × 70 toolbar and an 80 × 14 label: wherever the toolbar goes, the label is beside it.
TEST_P(SizeLabelPlacement, TheToolbarNeverCoversTheLabel)
{
    const QSizeF toolbarSize(520, 70);
    const QSizeF labelSize(80, 14);
    const EditorLayout layout(GetParam().view, GetParam().selection);

    const QPointF label = layout.sizeLabelPosition(labelSize, toolbarSize);

    EXPECT_EQ(label, GetParam().expected);
    const CanvasRect toolbar = CanvasRect::atSize(layout.toolbarPosition(toolbarSize), toolbarSize);
    const std::optional<CanvasRect> overlap =
        CanvasRect::atSize(label, labelSize).intersected(toolbar);
    EXPECT_TRUE(!overlap || overlap->isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    CaptureEditorSizeLabel, SizeLabelPlacement,
    ::testing::Values(
        // The toolbar is below: the label keeps its place above the top-left corner.
        LabelPlacement{"ToolbarBelow", {1200, 800}, {300, 300, 900, 500}, {304, 506}},
        // The toolbar sits above a narrow selection near the bottom, over the label's place:
        // the label goes inside the selection's top.
        LabelPlacement{"ToolbarAboveNarrowSelection", {1200, 800}, {600, 87, 700, 287}, {604, 267}},
        // A thin selection low on the view with the toolbar above: under its top edge.
        LabelPlacement{"ThinSelectionLowOnTheView", {1200, 800}, {600, 40, 700, 50}, {604, 30}},
        // A selection across the view's top with the toolbar inside it at the top right: the
        // label on the left is clear of it.
        LabelPlacement{"WholeView", {1200, 800}, {0, 0, 1200, 800}, {4, 778}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShapeCase {
    const char* name;
    int handle;
    PointerShape expected;
};

void PrintTo(const ShapeCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class HandleShape : public ::testing::TestWithParam<ShapeCase> {};

// Handles are numbered row × 3 + column from the bottom-left corner.
TEST_P(HandleShape, EachHandleShowsTheDirectionItResizes)
{
    EXPECT_EQ(EditorLayout::handleShape(GetParam().handle), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(EditorLayoutHandles, HandleShape,
                         ::testing::Values(ShapeCase{"BottomLeft", 0, PointerShape::resizeRising},
                                           ShapeCase{"Bottom", 1, PointerShape::resizeVertical},
                                           ShapeCase{"BottomRight", 2, PointerShape::resizeFalling},
                                           ShapeCase{"Left", 3, PointerShape::resizeHorizontal},
                                           ShapeCase{"Right", 5, PointerShape::resizeHorizontal},
                                           ShapeCase{"TopLeft", 6, PointerShape::resizeFalling},
                                           ShapeCase{"Top", 7, PointerShape::resizeVertical},
                                           ShapeCase{"TopRight", 8, PointerShape::resizeRising}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditorLayoutTools, TheMoveToolMovesTheTextToolTypesEveryOtherToolDraws)
{
    EXPECT_EQ(EditorLayout::toolShape(DrawTool::move), PointerShape::move);
    EXPECT_EQ(EditorLayout::toolShape(DrawTool::text), PointerShape::text);
    for (DrawTool tool :
         {DrawTool::rectangle, DrawTool::pen, DrawTool::mosaic, DrawTool::eraser, DrawTool::marker})
        EXPECT_EQ(EditorLayout::toolShape(tool), PointerShape::crosshair);
}

} // namespace
} // namespace lumaquill::testing
