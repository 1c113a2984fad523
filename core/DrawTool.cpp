/*
 * Maps each DrawTool to its raw name, Chinese title and icon symbol through one table indexed by
 * the enumeration's value; forward lookups index the table, and drawToolFromRawValue scans
 * allDrawTools and compares raw names.
 */
#include "DrawTool.h"

namespace lumaquill {

namespace {

struct ToolNames {
    const char* raw;
    const char* title;
    const char* symbol;
};

// Indexed by the enumeration's value, so the table must follow its declaration order.
constexpr std::array<ToolNames, allDrawTools.size()> toolNames{{
    {"move", "移动选区", "arrow.up.and.down.and.arrow.left.and.right"},
    {"rectangle", "矩形", "rectangle"},
    {"ellipse", "圆形", "circle"},
    {"line", "直线", "line.diagonal"},
    {"arrow", "箭头", "arrow.up.right"},
    {"pen", "画笔", "pencil.tip"},
    {"highlighter", "荧光笔", "highlighter"},
    {"mosaic", "马赛克", "square.grid.3x3.fill"},
    {"text", "文字", "textformat"},
    {"eraser", "橡皮擦", "eraser"},
    {"marker", "序号", "number.circle"},
}};

const ToolNames& namesOf(DrawTool tool)
{
    // at() throws std::out_of_range for a value past the table instead of reading beyond it.
    return toolNames.at(static_cast<std::size_t>(tool));
}

} // namespace

QString rawValue(DrawTool tool)
{
    return QString::fromUtf8(namesOf(tool).raw);
}

std::optional<DrawTool> drawToolFromRawValue(const QString& raw)
{
    for (DrawTool tool : allDrawTools) {
        // The raw names are ASCII, so a QLatin1String comparison is exact and case-sensitive; the
        // first tool whose name matches is returned.
        if (raw == QLatin1String(namesOf(tool).raw))
            return tool;
    }
    return std::nullopt;
}

QString title(DrawTool tool)
{
    return QString::fromUtf8(namesOf(tool).title);
}

QString symbol(DrawTool tool)
{
    return QString::fromUtf8(namesOf(tool).symbol);
}

} // namespace lumaquill
