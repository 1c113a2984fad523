#include "VirtualInput.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace virtual_input {

namespace {

uint32_t decodeUtf8(const std::string& text, size_t& offset)
{
    const auto lead = static_cast<unsigned char>(text[offset]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (offset + length > text.size() || (lead >= 0x80 && lead < 0xC0))
        throw std::runtime_error("the text is not valid UTF-8");
    uint32_t character = length == 1 ? lead : lead & (0x7F >> length);
    for (int index = 1; index < length; ++index)
        character = (character << 6) | (static_cast<unsigned char>(text[offset + index]) & 0x3F);
    offset += length;
    return character;
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

} // namespace

uint32_t eventTime()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// ------------------------------------------------------------------ keyboard

Keyboard::Keyboard(zwp_virtual_keyboard_v1* keyboard) : keyboard_(keyboard)
{
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context_ == nullptr)
        throw std::runtime_error("xkbcommon could not make a context");
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap_ == nullptr) {
        xkb_context_unref(context_);
        throw std::runtime_error("xkbcommon could not compile the US key map");
    }
    try {
        sendKeymap();
    } catch (...) {
        xkb_keymap_unref(keymap_);
        xkb_context_unref(context_);
        throw;
    }
}

Keyboard::~Keyboard()
{
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

void Keyboard::pressCombination(const std::string& combination)
{
    std::vector<std::string> parts;
    std::stringstream stream(combination);
    for (std::string part; std::getline(stream, part, '+');)
        parts.push_back(part);
    if (parts.empty() || parts.back().empty())
        throw std::runtime_error("no key named in \"" + combination + "\"");
    std::vector<Modifier> held;
    for (size_t index = 0; index + 1 < parts.size(); ++index)
        held.push_back(modifierNamed(parts[index]));
    const KeyPosition key = keyNamed(parts.back());
    for (const Modifier& modifier : held)
        pressModifier(modifier);
    tap(key);
    std::for_each(held.rbegin(), held.rend(), [this](const Modifier& m) { release(m); });
}

void Keyboard::typeText(const std::string& text)
{
    std::vector<KeyPosition> keys;
    for (size_t offset = 0; offset < text.size();) {
        const uint32_t character = decodeUtf8(text, offset);
        const xkb_keysym_t symbol = xkb_utf32_to_keysym(character);
        const std::optional<KeyPosition> key = findKey(symbol);
        if (symbol == XKB_KEY_NoSymbol || !key)
            throw std::runtime_error("the US key map cannot type U+" + hex(character));
        keys.push_back(*key);
    }
    for (const KeyPosition& key : keys)
        tap(key);
}

// The compositor reads the key map from a file; a memory file needs no place on disk.
void Keyboard::sendKeymap()
{
    char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (text == nullptr)
        throw std::runtime_error("xkbcommon could not write the key map");
    const size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("virtual-keyboard-keymap", MFD_CLOEXEC);
    const bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
    const int writeError = errno;
    std::free(text);
    if (!written) {
        if (fd >= 0)
            close(fd);
        throw std::runtime_error(std::string("could not store the key map: ") +
                                 std::strerror(writeError));
    }
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<uint32_t>(size));
    close(fd);
}

Keyboard::Modifier Keyboard::modifierNamed(const std::string& name) const
{
    struct Known {
        const char* name;
        const char* modifier;
        xkb_keysym_t key;
    };
    static const Known known[] = {
        {"ctrl", XKB_MOD_NAME_CTRL, XKB_KEY_Control_L},
        {"control", XKB_MOD_NAME_CTRL, XKB_KEY_Control_L},
        {"shift", XKB_MOD_NAME_SHIFT, XKB_KEY_Shift_L},
        {"alt", XKB_MOD_NAME_ALT, XKB_KEY_Alt_L},
        {"super", XKB_MOD_NAME_LOGO, XKB_KEY_Super_L},
        {"logo", XKB_MOD_NAME_LOGO, XKB_KEY_Super_L},
    };
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    for (const Known& entry : known) {
        if (lower != entry.name)
            continue;
        const std::optional<KeyPosition> key = findKey(entry.key);
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_, entry.modifier);
        if (!key || index == XKB_MOD_INVALID)
            throw std::runtime_error("the key map has no " + name + " key");
        return {key->keycode, xkb_mod_mask_t{1} << index};
    }
    throw std::runtime_error("unknown modifier \"" + name + "\" (ctrl, shift, alt or super)");
}

Keyboard::KeyPosition Keyboard::keyNamed(const std::string& name) const
{
    xkb_keysym_t symbol = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (symbol == XKB_KEY_NoSymbol)
        symbol = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    const std::optional<KeyPosition> key =
        symbol == XKB_KEY_NoSymbol ? std::nullopt : findKey(symbol);
    if (!key)
        throw std::runtime_error("no key \"" + name + "\" in the US key map");
    return *key;
}

// The first key, at the lowest level, of the first layout that gives the symbol.
std::optional<Keyboard::KeyPosition> Keyboard::findKey(xkb_keysym_t symbol) const
{
    for (xkb_level_index_t level = 0; level < 2; ++level) {
        for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap_);
             keycode <= xkb_keymap_max_keycode(keymap_); ++keycode) {
            const xkb_keysym_t* symbols = nullptr;
            const int count =
                xkb_keymap_key_get_syms_by_level(keymap_, keycode, 0, level, &symbols);
            if (std::find(symbols, symbols + std::max(count, 0), symbol) != symbols + count)
                return KeyPosition{keycode, level == 1};
        }
    }
    return std::nullopt;
}

void Keyboard::pressModifier(const Modifier& modifier)
{
    sendKey(modifier.keycode, WL_KEYBOARD_KEY_STATE_PRESSED);
    heldMask_ |= modifier.mask;
    sendModifiers();
}

void Keyboard::release(const Modifier& modifier)
{
    sendKey(modifier.keycode, WL_KEYBOARD_KEY_STATE_RELEASED);
    heldMask_ &= ~modifier.mask;
    sendModifiers();
}

void Keyboard::tap(const KeyPosition& key)
{
    const bool addShift = key.needsShift && (heldMask_ & shiftMask()) == 0;
    const Modifier shift = addShift ? modifierNamed("shift") : Modifier{};
    if (addShift)
        pressModifier(shift);
    sendKey(key.keycode, WL_KEYBOARD_KEY_STATE_PRESSED);
    sendKey(key.keycode, WL_KEYBOARD_KEY_STATE_RELEASED);
    if (addShift)
        release(shift);
}

xkb_mod_mask_t Keyboard::shiftMask() const
{
    return xkb_mod_mask_t{1} << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT);
}

// The wire carries evdev codes; xkb numbers keys 8 higher.
void Keyboard::sendKey(xkb_keycode_t keycode, wl_keyboard_key_state state)
{
    zwp_virtual_keyboard_v1_key(keyboard_, eventTime(), keycode - 8, state);
}

void Keyboard::sendModifiers()
{
    zwp_virtual_keyboard_v1_modifiers(keyboard_, heldMask_, 0, 0, 0);
}

// ------------------------------------------------------------------ pointer

void LayoutBounds::addOutput(int x, int y, int width, int height)
{
    left = hasOutput ? std::min(left, x) : x;
    top = hasOutput ? std::min(top, y) : y;
    right = hasOutput ? std::max(right, x + width) : x + width;
    bottom = hasOutput ? std::max(bottom, y + height) : y + height;
    hasOutput = true;
}

bool LayoutBounds::contains(int x, int y) const
{
    return !empty() && x >= left && x < right && y >= top && y < bottom;
}

Pointer::Pointer(zwlr_virtual_pointer_v1* pointer, const LayoutBounds& bounds)
    : pointer_(pointer), bounds_(bounds)
{
}

// motion_absolute maps its box onto the bounding box of all outputs.
void Pointer::moveTo(int x, int y)
{
    if (!bounds_.contains(x, y))
        throw std::runtime_error("(" + std::to_string(x) + ", " + std::to_string(y) +
                                 ") lies outside the outputs");
    zwlr_virtual_pointer_v1_motion_absolute(
        pointer_, eventTime(), static_cast<uint32_t>(x - bounds_.left),
        static_cast<uint32_t>(y - bounds_.top), static_cast<uint32_t>(bounds_.right - bounds_.left),
        static_cast<uint32_t>(bounds_.bottom - bounds_.top));
    zwlr_virtual_pointer_v1_frame(pointer_);
}

void Pointer::button(uint32_t code, wl_pointer_button_state state)
{
    zwlr_virtual_pointer_v1_button(pointer_, eventTime(), code, state);
    zwlr_virtual_pointer_v1_frame(pointer_);
}

uint32_t buttonNamed(const std::string& name)
{
    if (name.empty() || name == "left")
        return BTN_LEFT;
    if (name == "right")
        return BTN_RIGHT;
    if (name == "middle")
        return BTN_MIDDLE;
    throw std::runtime_error("unknown button \"" + name + "\" (left, right or middle)");
}

} // namespace virtual_input
