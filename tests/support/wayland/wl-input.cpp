// wl-input: synthetic keyboard and pointer input for tests on a wlroots compositor.
//
// Connects to $WAYLAND_DISPLAY, makes one virtual keyboard (with a US key map it generates
// itself) and one virtual pointer, and stays connected while it reads one command per line
// on standard input:
//
//   key NAME[+NAME...]   press and release a key, holding the modifiers named before it:
//                        "key F1", "key Return", "key ctrl+c", "key ctrl+shift+Escape";
//                        names are xkb key names (F1, Escape, a, A, space, Return ...)
//                        and the modifiers ctrl, shift, alt and super
//   type TEXT            type the text (the rest of the line) one character after another
//   move X Y             put the pointer at (X, Y) in layout coordinates (logical pixels)
//   down [BUTTON]        press a pointer button: left (default), right or middle
//   up [BUTTON]          release it
//   click [BUTTON]       press and release it
//   drag X1 Y1 X2 Y2     move to the first point, press the left button, move to the second
//                        point in steps and release it there
//   sleep MS             wait that many milliseconds
//
// Each command is answered on standard output once the compositor has handled it: "ok", or
// "error: " and the reason (the next command is read either way). Blank lines and lines
// starting with # are skipped. The program ends at the end of its input; its exit status is
// 1 when any command failed, 2 when it could not set itself up.
//
// Start it before the client under test: the seat gains its keyboard and pointer when this
// program connects, and a client that binds the seat later has them from the start, whereas
// one already running learns of them only by an event that may arrive after the first input.
//
// wlroots takes the modifier state of a virtual keyboard from the client, not from the keys
// pressed, so every press of a modifier key is followed by the matching modifiers request.

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
    zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;
    zxdg_output_manager_v1* outputManager = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
};

// A key of the generated key map and the shift level that gives the wanted symbol.
struct KeyPosition {
    xkb_keycode_t keycode = 0;
    bool needsShift = false;
};

uint32_t nowMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void sleepMilliseconds(long milliseconds)
{
    timespec duration{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (nanosleep(&duration, &duration) != 0 && errno == EINTR) {
    }
}

void logicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y)
{
    auto* output = static_cast<Output*>(data);
    output->x = x;
    output->y = y;
}

void logicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height)
{
    auto* output = static_cast<Output*>(data);
    output->width = width;
    output->height = height;
}

void ignoreDone(void*, zxdg_output_v1*) {}
void ignoreName(void*, zxdg_output_v1*, const char*) {}
void ignoreDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener xdgOutputListener = {logicalPosition, logicalSize, ignoreDone,
                                                   ignoreName, ignoreDescription};

void addGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version)
{
    auto* globals = static_cast<Globals*>(data);
    const std::string_view kind = interface;
    if (kind == wl_seat_interface.name && globals->seat == nullptr) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (kind == zwp_virtual_keyboard_manager_v1_interface.name) {
        globals->keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (kind == zwlr_virtual_pointer_manager_v1_interface.name) {
        globals->pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (kind == zxdg_output_manager_v1_interface.name) {
        globals->outputManager = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
    } else if (kind == wl_output_interface.name) {
        auto output = std::make_unique<Output>();
        output->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        globals->outputs.push_back(std::move(output));
    }
}

void removeGlobal(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {addGlobal, removeGlobal};

class Keyboard {
public:
    explicit Keyboard(zwp_virtual_keyboard_v1* keyboard) : keyboard_(keyboard)
    {
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (context_ == nullptr)
            throw std::runtime_error("xkbcommon could not make a context");
        const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
        keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap_ == nullptr)
            throw std::runtime_error("xkbcommon could not compile the US key map");
        sendKeymap();
    }

    ~Keyboard()
    {
        xkb_keymap_unref(keymap_);
        xkb_context_unref(context_);
    }

    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // "ctrl+shift+a": the modifiers are held in order, the key is pressed and released,
    // then the modifiers are let go in reverse order.
    void pressCombination(const std::string& combination)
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

    void typeText(const std::string& text)
    {
        // Checked before the first key goes out, so that a bad character types nothing.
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

private:
    struct Modifier {
        xkb_keycode_t keycode;
        xkb_mod_mask_t mask;
    };

    void sendKeymap()
    {
        char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
        if (text == nullptr)
            throw std::runtime_error("xkbcommon could not write the key map");
        const size_t size = std::strlen(text) + 1;
        const int fd = memfd_create("wl-input-keymap", MFD_CLOEXEC);
        const bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
        std::free(text);
        if (!written) {
            if (fd >= 0)
                close(fd);
            throw std::runtime_error(std::string("could not store the key map: ") +
                                     std::strerror(errno));
        }
        zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       static_cast<uint32_t>(size));
        close(fd);
    }

    Modifier modifierNamed(const std::string& name) const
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

    KeyPosition keyNamed(const std::string& name) const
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

    // The first key, at the first level, of the first layout that gives the symbol.
    std::optional<KeyPosition> findKey(xkb_keysym_t symbol) const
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

    void pressModifier(const Modifier& modifier)
    {
        sendKey(modifier.keycode, WL_KEYBOARD_KEY_STATE_PRESSED);
        heldMask_ |= modifier.mask;
        sendModifiers();
    }

    void release(const Modifier& modifier)
    {
        sendKey(modifier.keycode, WL_KEYBOARD_KEY_STATE_RELEASED);
        heldMask_ &= ~modifier.mask;
        sendModifiers();
    }

    void tap(const KeyPosition& key)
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

    xkb_mod_mask_t shiftMask() const
    {
        return xkb_mod_mask_t{1} << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT);
    }

    // The wire carries evdev codes; xkb numbers keys 8 higher.
    void sendKey(xkb_keycode_t keycode, wl_keyboard_key_state state)
    {
        zwp_virtual_keyboard_v1_key(keyboard_, nowMilliseconds(), keycode - 8, state);
    }

    void sendModifiers() { zwp_virtual_keyboard_v1_modifiers(keyboard_, heldMask_, 0, 0, 0); }

    static uint32_t decodeUtf8(const std::string& text, size_t& offset)
    {
        const auto lead = static_cast<unsigned char>(text[offset]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (offset + length > text.size() || (lead >= 0x80 && lead < 0xC0))
            throw std::runtime_error("the text is not valid UTF-8");
        uint32_t character = length == 1 ? lead : lead & (0x7F >> length);
        for (int index = 1; index < length; ++index)
            character =
                (character << 6) | (static_cast<unsigned char>(text[offset + index]) & 0x3F);
        offset += length;
        return character;
    }

    static std::string hex(uint32_t value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%04X", value);
        return text;
    }

    zwp_virtual_keyboard_v1* keyboard_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_mod_mask_t heldMask_ = 0;
};

class Pointer {
public:
    Pointer(zwlr_virtual_pointer_v1* pointer, const Globals& globals) : pointer_(pointer)
    {
        // motion_absolute maps its box onto the bounding box of all outputs.
        bool first = true;
        for (const auto& output : globals.outputs) {
            const int right = output->x + output->width;
            const int bottom = output->y + output->height;
            left_ = first ? output->x : std::min(left_, output->x);
            top_ = first ? output->y : std::min(top_, output->y);
            right_ = first ? right : std::max(right_, right);
            bottom_ = first ? bottom : std::max(bottom_, bottom);
            first = false;
        }
        if (first || right_ <= left_ || bottom_ <= top_)
            throw std::runtime_error("the compositor reports no output with a size");
    }

    void moveTo(int x, int y)
    {
        if (x < left_ || x >= right_ || y < top_ || y >= bottom_)
            throw std::runtime_error("(" + std::to_string(x) + ", " + std::to_string(y) +
                                     ") lies outside the outputs");
        zwlr_virtual_pointer_v1_motion_absolute(
            pointer_, nowMilliseconds(), static_cast<uint32_t>(x - left_),
            static_cast<uint32_t>(y - top_), static_cast<uint32_t>(right_ - left_),
            static_cast<uint32_t>(bottom_ - top_));
        zwlr_virtual_pointer_v1_frame(pointer_);
    }

    void button(uint32_t code, wl_pointer_button_state state)
    {
        zwlr_virtual_pointer_v1_button(pointer_, nowMilliseconds(), code, state);
        zwlr_virtual_pointer_v1_frame(pointer_);
    }

private:
    zwlr_virtual_pointer_v1* pointer_;
    int left_ = 0;
    int top_ = 0;
    int right_ = 0;
    int bottom_ = 0;
};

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

int readInteger(std::istringstream& arguments, const char* what)
{
    long long value = 0;
    if (!(arguments >> value) || value < -1000000 || value > 1000000)
        throw std::runtime_error(std::string("expected a number for ") + what);
    return static_cast<int>(value);
}

void expectEnd(std::istringstream& arguments)
{
    std::string extra;
    if (arguments >> extra)
        throw std::runtime_error("unexpected \"" + extra + "\"");
}

class Session {
public:
    Session(wl_display* display, Keyboard& keyboard, Pointer& pointer)
        : display_(display), keyboard_(keyboard), pointer_(pointer)
    {
    }

    void run(const std::string& line)
    {
        std::istringstream arguments(line);
        std::string command;
        arguments >> command;
        if (command == "key") {
            std::string combination;
            arguments >> combination;
            expectEnd(arguments);
            keyboard_.pressCombination(combination);
        } else if (command == "type") {
            const size_t start = line.find("type") + 5;
            keyboard_.typeText(start < line.size() ? line.substr(start) : std::string());
        } else if (command == "move") {
            const int x = readInteger(arguments, "x");
            const int y = readInteger(arguments, "y");
            expectEnd(arguments);
            pointer_.moveTo(x, y);
        } else if (command == "down" || command == "up" || command == "click") {
            std::string name;
            arguments >> name;
            expectEnd(arguments);
            const uint32_t code = buttonNamed(name);
            if (command != "up")
                pointer_.button(code, WL_POINTER_BUTTON_STATE_PRESSED);
            if (command != "down")
                pointer_.button(code, WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (command == "drag") {
            drag(arguments);
        } else if (command == "sleep") {
            const int milliseconds = readInteger(arguments, "milliseconds");
            expectEnd(arguments);
            sleepMilliseconds(std::max(milliseconds, 0));
        } else {
            throw std::runtime_error("unknown command \"" + command +
                                     "\" (key, type, move, down, up, click, drag, sleep)");
        }
        settle();
    }

    // Returns once the compositor has handled everything sent so far.
    void settle()
    {
        if (wl_display_roundtrip(display_) < 0)
            throw std::runtime_error("the compositor closed the connection");
    }

private:
    void drag(std::istringstream& arguments)
    {
        const int fromX = readInteger(arguments, "x1");
        const int fromY = readInteger(arguments, "y1");
        const int toX = readInteger(arguments, "x2");
        const int toY = readInteger(arguments, "y2");
        expectEnd(arguments);
        pointer_.moveTo(fromX, fromY);
        pointer_.button(BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
        settle();
        // In steps, as a hand moves: a single jump would not cross a drag threshold on the way.
        constexpr int steps = 10;
        for (int step = 1; step <= steps; ++step) {
            pointer_.moveTo(fromX + (toX - fromX) * step / steps,
                            fromY + (toY - fromY) * step / steps);
            settle();
        }
        pointer_.button(BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    }

    wl_display* display_;
    Keyboard& keyboard_;
    Pointer& pointer_;
};

// Reads lines from standard input while keeping the connection serviced, so that the
// compositor never sees an unresponsive client between commands.
bool nextLine(wl_display* display, std::string& pending, std::string& line)
{
    for (;;) {
        const size_t end = pending.find('\n');
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return true;
        }
        wl_display_flush(display);
        pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {wl_display_get_fd(display), POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (watched[1].revents != 0 && wl_display_dispatch(display) < 0)
            throw std::runtime_error("the compositor closed the connection");
        if (watched[0].revents != 0) {
            char buffer[4096];
            const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
            if (count > 0) {
                pending.append(buffer, static_cast<size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                if (pending.empty())
                    return false;
                line.swap(pending);
                pending.clear();
                return true;
            }
        }
    }
}

int runCommands(wl_display* display, Globals& globals)
{
    zwp_virtual_keyboard_v1* virtualKeyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.keyboardManager,
                                                                globals.seat);
    zwlr_virtual_pointer_v1* virtualPointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointerManager,
                                                               globals.seat);
    Keyboard keyboard(virtualKeyboard);
    Pointer pointer(virtualPointer, globals);
    Session session(display, keyboard, pointer);
    session.settle();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool anyFailed = false;
    std::string pending;
    std::string line;
    while (nextLine(display, pending, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#')
            continue;
        try {
            session.run(line);
            std::puts("ok");
        } catch (const std::runtime_error& error) {
            if (wl_display_get_error(display) != 0)
                throw;
            anyFailed = true;
            std::printf("error: %s\n", error.what());
        }
    }
    zwlr_virtual_pointer_v1_destroy(virtualPointer);
    zwp_virtual_keyboard_v1_destroy(virtualKeyboard);
    wl_display_roundtrip(display);
    return anyFailed ? 1 : 0;
}

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "wl-input: cannot connect to the Wayland display \"%s\"\n",
                     std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "");
        return 2;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    const char* missing = globals.seat == nullptr              ? "wl_seat"
                          : globals.keyboardManager == nullptr ? "zwp_virtual_keyboard_manager_v1"
                          : globals.pointerManager == nullptr  ? "zwlr_virtual_pointer_manager_v1"
                          : globals.outputManager == nullptr   ? "zxdg_output_manager_v1"
                                                               : nullptr;
    if (missing != nullptr) {
        std::fprintf(stderr, "wl-input: the compositor does not offer %s\n", missing);
        wl_display_disconnect(display);
        return 2;
    }
    for (auto& output : globals.outputs) {
        output->xdgOutput =
            zxdg_output_manager_v1_get_xdg_output(globals.outputManager, output->output);
        zxdg_output_v1_add_listener(output->xdgOutput, &xdgOutputListener, output.get());
    }
    wl_display_roundtrip(display);
    int status = 2;
    try {
        status = runCommands(display, globals);
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "wl-input: %s\n", error.what());
    }
    wl_display_disconnect(display);
    return status;
}
