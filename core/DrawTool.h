#pragma once

#include <QString>

#include <array>
#include <optional>

namespace lumaquill {

// The tools of the capture editor, in toolbar order; the numbered marker came last.
enum class DrawTool {
    move,
    rectangle,
    ellipse,
    line,
    arrow,
    pen,
    highlighter,
    mosaic,
    text,
    eraser,
    marker
};

inline constexpr std::array<DrawTool, 11> allDrawTools{
    DrawTool::move,  DrawTool::rectangle, DrawTool::ellipse,     DrawTool::line,
    DrawTool::arrow, DrawTool::pen,       DrawTool::highlighter, DrawTool::mosaic,
    DrawTool::text,  DrawTool::eraser,    DrawTool::marker};

// "move", "rectangle", … : the case name.
QString rawValue(DrawTool tool);

// Exactly the raw values of allDrawTools, case-sensitive and untrimmed; anything else gives
// nullopt.
std::optional<DrawTool> drawToolFromRawValue(const QString& raw);

// The Chinese name shown as the toolbar button's tooltip ("矩形", …).
QString title(DrawTool tool);

// The symbol name of the tool's icon ("rectangle", "pencil.tip", …).
QString symbol(DrawTool tool);

} // namespace lumaquill
