#pragma once

// The key codes the program itself names. Key codes number physical key positions (see
// KeyPress); the platform's key-position table translates window-system keycodes into them.

#include <cstdint>

namespace lumaquill::KeyCode {

inline constexpr std::uint32_t a = 0;
inline constexpr std::uint32_t s = 1;
inline constexpr std::uint32_t z = 6;
inline constexpr std::uint32_t c = 8;
inline constexpr std::uint32_t o = 31;
inline constexpr std::uint32_t returnKey = 36;
inline constexpr std::uint32_t tab = 48;
inline constexpr std::uint32_t escape = 53;
// The modifier keys sit together, from Right Ctrl to Fn.
inline constexpr std::uint32_t firstModifier = 54;
inline constexpr std::uint32_t lastModifier = 63;

} // namespace lumaquill::KeyCode
