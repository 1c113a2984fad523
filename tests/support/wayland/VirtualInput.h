// A keyboard and a pointer that exist only as Wayland objects (zwp_virtual_keyboard_v1 and
// zwlr_virtual_pointer_v1), for programs that play a person's hands on a wlroots compositor:
// the tests' input client and the Wayland benchmark's probe.
//
// A program that builds VirtualInput.cpp also generates the code of both protocols
// (virtual-keyboard-unstable-v1, wlr-virtual-pointer-unstable-v1) into itself.
//
// wlroots takes the modifier state of a virtual keyboard from the client, not from the keys
// pressed, so every press of a modifier key is followed by the matching modifiers request.
#pragma once

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <optional>
#include <string>

struct zwp_virtual_keyboard_v1;
struct zwlr_virtual_pointer_v1;

namespace virtual_input {

// Milliseconds of CLOCK_MONOTONIC, the time stamp of every event sent.
uint32_t eventTime();

// A US key map, generated here and handed to the compositor when the keyboard is made.
class Keyboard {
public:
    explicit Keyboard(zwp_virtual_keyboard_v1* keyboard);
    ~Keyboard();

    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // "ctrl+shift+a": the modifiers are held in order, the key is pressed and released, then
    // the modifiers are let go in reverse order. Modifiers: ctrl, shift, alt, super (also
    // control and logo, in any case); the key is an xkb key name (F1, Escape, a, A, Return).
    void pressCombination(const std::string& combination);
    // One key after another; a character the US key map cannot type throws before any key.
    void typeText(const std::string& text);

private:
    struct Modifier {
        xkb_keycode_t keycode;
        xkb_mod_mask_t mask;
    };
    // A key of the key map and whether its shifted level gives the wanted symbol.
    struct KeyPosition {
        xkb_keycode_t keycode = 0;
        bool needsShift = false;
    };

    void sendKeymap();
    Modifier modifierNamed(const std::string& name) const;
    KeyPosition keyNamed(const std::string& name) const;
    std::optional<KeyPosition> findKey(xkb_keysym_t symbol) const;
    void pressModifier(const Modifier& modifier);
    void release(const Modifier& modifier);
    void tap(const KeyPosition& key);
    xkb_mod_mask_t shiftMask() const;
    void sendKey(xkb_keycode_t keycode, wl_keyboard_key_state state);
    void sendModifiers();

    zwp_virtual_keyboard_v1* keyboard_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_mod_mask_t heldMask_ = 0;
};

// The box around all outputs in layout coordinates (logical pixels), right and bottom
// exclusive: absolute motion is given as a point in it.
struct LayoutBounds {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool hasOutput = false;

    void addOutput(int x, int y, int width, int height);
    bool empty() const { return !hasOutput || right <= left || bottom <= top; }
    bool contains(int x, int y) const;
};

class Pointer {
public:
    Pointer(zwlr_virtual_pointer_v1* pointer, const LayoutBounds& bounds);

    // Throws for a point outside the outputs.
    void moveTo(int x, int y);
    void button(uint32_t code, wl_pointer_button_state state);

private:
    zwlr_virtual_pointer_v1* pointer_;
    LayoutBounds bounds_;
};

// BTN_LEFT, BTN_RIGHT or BTN_MIDDLE for "left" (or ""), "right" or "middle".
uint32_t buttonNamed(const std::string& name);

} // namespace virtual_input
