#pragma once

#include <array>
#include <cstddef>

namespace lumaquill {

// The stroke widths, in points, a new mark can take, in the order the editor offers them.
inline constexpr std::array<double, 4> lineWidths{2, 3, 5, 8};
inline constexpr std::size_t defaultLineWidthIndex = 1;
inline constexpr double defaultLineWidth = lineWidths[defaultLineWidthIndex];

} // namespace lumaquill
