/*
 * Checks each DrawTool's three text forms against one table: the raw value, the title and the
 * symbol name. It also checks that allDrawTools lists the tools in the same order as that table.
 * Raw values must read back through drawToolFromRawValue and be distinct across tools. Only an
 * exact raw value maps to a tool, so any change in case or spacing, a title, or a longer or
 * shorter word gives no tool.
 */
#include "core/DrawTool.h"

#include <gtest/gtest.h>

#include <set>

using namespace lumaquill;

namespace {

// One expected row: raw is the string drawToolFromRawValue parses, title the caption, symbol the
// icon name. All three are UTF-8 C strings, converted with QString::fromUtf8 before comparison.
struct ToolCase {
    DrawTool tool;
    const char* raw;
    const char* title;
    const char* symbol;
};

// Rows are in toolbar order, and AllToolsAreListedInToolbarOrder compares them index by index. A
// new tool must therefore sit here at the same position it takes in allDrawTools.
const ToolCase toolCases[] = {
    {DrawTool::move, "move", "移动选区", "arrow.up.and.down.and.arrow.left.and.right"},
    {DrawTool::rectangle, "rectangle", "矩形", "rectangle"},
    {DrawTool::ellipse, "ellipse", "圆形", "circle"},
    {DrawTool::line, "line", "直线", "line.diagonal"},
    {DrawTool::arrow, "arrow", "箭头", "arrow.up.right"},
    {DrawTool::pen, "pen", "画笔", "pencil.tip"},
    {DrawTool::highlighter, "highlighter", "荧光笔", "highlighter"},
    {DrawTool::mosaic, "mosaic", "马赛克", "square.grid.3x3.fill"},
    {DrawTool::text, "text", "文字", "textformat"},
    {DrawTool::eraser, "eraser", "橡皮擦", "eraser"},
    {DrawTool::marker, "marker", "序号", "number.circle"},
};

TEST(DrawToolTest, EveryToolHasItsRawValueTitleAndSymbol)
{
    for (const ToolCase& c : toolCases) {
        // Tags every failure inside the loop with the tool's raw value, so a mismatch names its
        // row.
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rawValue(c.tool), QString::fromUtf8(c.raw));
        EXPECT_EQ(title(c.tool), QString::fromUtf8(c.title));
        EXPECT_EQ(symbol(c.tool), QString::fromUtf8(c.symbol));
    }
}

TEST(DrawToolTest, RawValuesReadBackAsTheSameTool)
{
    for (DrawTool tool : allDrawTools)
        EXPECT_EQ(drawToolFromRawValue(rawValue(tool)), tool) << rawValue(tool).toStdString();
}

TEST(DrawToolTest, AllToolsAreListedInToolbarOrder)
{
    // Equal sizes are asserted first, so the indexed loop below cannot read past the end of the
    // shorter list.
    ASSERT_EQ(allDrawTools.size(), std::size(toolCases));
    for (std::size_t i = 0; i < allDrawTools.size(); ++i)
        EXPECT_EQ(allDrawTools[i], toolCases[i].tool) << i;
    EXPECT_EQ(allDrawTools.front(), DrawTool::move);
    // The numbered marker came after the ten original tools, whose order it leaves alone.
    EXPECT_EQ(allDrawTools[9], DrawTool::eraser);
    EXPECT_EQ(allDrawTools.back(), DrawTool::marker);
}

TEST(DrawToolTest, RawValuesAreDistinct)
{
    std::set<QString> raws;
    for (DrawTool tool : allDrawTools)
        raws.insert(rawValue(tool));
    EXPECT_EQ(raws.size(), allDrawTools.size());
}

TEST(DrawToolTest, AnythingButAnExactRawValueGivesNoTool)
{
    // Covers a case change, a leading or trailing space, all capitals, the empty string, a longer
    // word with the same start, a title in place of a raw value and a cut-short raw value.
    for (const char* raw : {"Pen", " pen", "pen ", "PEN", "", "pencil", "移动选区", "rect"})
        EXPECT_FALSE(drawToolFromRawValue(QString::fromUtf8(raw)).has_value()) << raw;
}

} // namespace
