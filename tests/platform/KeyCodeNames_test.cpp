// The key codes the program names agree with the key-position table: each name sits on the
// key a keyboard sends for it.

#include "core/KeyCode.h"
#include "platform/KeyPositions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lumaquill;

namespace {

struct NamedKey {
    const char* name;
    std::uint32_t keyCode;
    std::uint32_t x11Keycode; // evdev code plus 8, written out by hand
};

const std::vector<NamedKey> namedKeys{
    {"S", KeyCode::s, 39},
    {"Z", KeyCode::z, 52},
    {"C", KeyCode::c, 54},
    {"Return", KeyCode::returnKey, 36},
    {"Tab", KeyCode::tab, 23},
    {"Escape", KeyCode::escape, 9},
    {"RightCtrl", KeyCode::firstModifier, 105},
};

TEST(KeyCodeNames, EachNamedKeyCodeIsTheKeyOfItsName)
{
    for (const NamedKey& key : namedKeys) {
        EXPECT_EQ(KeyPositions::x11KeycodeForKeyCode(key.keyCode), key.x11Keycode) << key.name;
        EXPECT_EQ(KeyPositions::keyCodeForX11Keycode(key.x11Keycode), key.keyCode) << key.name;
    }
}

} // namespace
