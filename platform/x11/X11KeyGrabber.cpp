#include "platform/x11/X11KeyGrabber.h"

#include "core/Shortcut.h"
#include "platform/KeyPositions.h"
#include "platform/x11/XcbReply.h"

#include <QCoreApplication>

#include <algorithm>

namespace lumaquill {

namespace {

// The keysym of the Num Lock key (XK_Num_Lock), whichever modifier it is bound to.
constexpr xcb_keysym_t numLockKeysym = 0xff7f;

// The modifiers a hot key is matched on; lock and pointer-button bits are left out.
constexpr std::uint16_t relevantModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

} // namespace

X11KeyGrabber::X11KeyGrabber(xcb_connection_t* connection, QObject* parent)
    : GlobalKeyGrabber(parent), connection(connection)
{
    for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem;
         xcb_screen_next(&screen))
        roots.push_back(screen.data->root);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11KeyGrabber::~X11KeyGrabber()
{
    // Once the application is gone its connection is closed, and the grabs went with it.
    if (!QCoreApplication::instance())
        return;
    for (const auto& [id, key] : heldKeys)
        release(key);
    xcb_flush(connection);
}

std::uint16_t X11KeyGrabber::x11Modifiers(std::uint64_t modifiers)
{
    std::uint16_t mask = 0;
    if (modifiers & Shortcut::command)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Shortcut::shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Shortcut::option)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Shortcut::control)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

int X11KeyGrabber::grab(int id, std::uint32_t keyCode, std::uint64_t modifiers)
{
    ungrab(id);
    const auto keycode = KeyPositions::x11KeycodeForKeyCode(keyCode);
    // A key code with no physical key is a value the server would refuse as out of range.
    if (!keycode)
        return XCB_VALUE;

    HeldKey key{static_cast<xcb_keycode_t>(*keycode), x11Modifiers(modifiers), lockVariants()};
    // One press can start one action only; a second id on the same keys is refused as if
    // another program held them.
    for (const auto& [otherId, other] : heldKeys) {
        if (other.keycode == key.keycode && other.modifiers == key.modifiers)
            return XCB_ACCESS;
    }

    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_window_t root : roots) {
        for (std::uint16_t lock : key.lockVariants)
            cookies.push_back(xcb_grab_key_checked(connection, false, root, key.modifiers | lock,
                                                   key.keycode, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
    }
    int status = 0;
    for (xcb_void_cookie_t cookie : cookies) {
        const XcbError error = checkRequest(connection, cookie);
        if (error && status == 0)
            status = error->error_code;
    }
    if (status != 0) {
        // Half a hot key would fire with Num Lock off and not with it on: release every
        // variant. Ungrabbing one that another client holds leaves theirs untouched.
        release(key);
        xcb_flush(connection);
        return status;
    }
    heldKeys.emplace(id, std::move(key));
    return 0;
}

void X11KeyGrabber::ungrab(int id)
{
    const auto held = heldKeys.find(id);
    if (held == heldKeys.end())
        return;
    release(held->second);
    keysDown.erase(held->second.keycode);
    heldKeys.erase(held);
    xcb_flush(connection);
}

void X11KeyGrabber::release(const HeldKey& key)
{
    for (xcb_window_t root : roots) {
        for (std::uint16_t lock : key.lockVariants)
            xcb_ungrab_key(connection, key.keycode, root, key.modifiers | lock);
    }
}

std::vector<std::uint16_t> X11KeyGrabber::lockVariants() const
{
    std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (const std::uint16_t numLock = numLockMask(); numLock != 0) {
        variants.push_back(numLock);
        variants.push_back(numLock | XCB_MOD_MASK_LOCK);
    }
    return variants;
}

// Num Lock has no fixed modifier bit; it is whichever modifier the key carrying the Num_Lock
// keysym is mapped to (Mod2 on most systems).
std::uint16_t X11KeyGrabber::numLockMask() const
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const auto keyboardCookie = xcb_get_keyboard_mapping(
        connection, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1);
    const auto modifierCookie = xcb_get_modifier_mapping(connection);
    const XcbReply<xcb_get_keyboard_mapping_reply_t> keyboard =
        waitForReply(xcb_get_keyboard_mapping_reply, connection, keyboardCookie).reply;
    const XcbReply<xcb_get_modifier_mapping_reply_t> modifiers =
        waitForReply(xcb_get_modifier_mapping_reply, connection, modifierCookie).reply;
    if (!keyboard || !modifiers || keyboard->keysyms_per_keycode == 0)
        return 0;

    std::set<xcb_keycode_t> numLockKeys;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
    const int keysymCount = xcb_get_keyboard_mapping_keysyms_length(keyboard.get());
    for (int index = 0; index < keysymCount; ++index) {
        if (keysyms[index] == numLockKeysym)
            numLockKeys.insert(setup->min_keycode + index / keyboard->keysyms_per_keycode);
    }

    const xcb_keycode_t* modifierKeys = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int keysPerModifier = modifiers->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int slot = 0; slot < keysPerModifier; ++slot) {
            if (numLockKeys.count(modifierKeys[modifier * keysPerModifier + slot]))
                return static_cast<std::uint16_t>(1u << modifier);
        }
    }
    return 0;
}

bool X11KeyGrabber::isRoot(xcb_window_t window) const
{
    return std::find(roots.begin(), roots.end(), window) != roots.end();
}

bool X11KeyGrabber::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
    case XCB_KEY_PRESS:
        return handleKeyPress(*reinterpret_cast<const xcb_key_press_event_t*>(event));
    case XCB_KEY_RELEASE:
        return handleKeyRelease(*reinterpret_cast<const xcb_key_release_event_t*>(event));
    default:
        return false;
    }
}

bool X11KeyGrabber::handleKeyPress(const xcb_key_press_event_t& event)
{
    if (!isRoot(event.event))
        return false;
    const std::uint16_t state = event.state & relevantModifiers;
    for (const auto& [id, key] : heldKeys) {
        if (key.keycode != event.detail || key.modifiers != state)
            continue;
        // Auto-repeat shows up either as presses without releases in between (detectable
        // auto-repeat, which Qt turns on) or as a release and a press with the same time.
        const bool repeat = keysDown.count(event.detail) != 0 ||
                            (lastReleasedKey == event.detail && lastReleaseTime == event.time);
        keysDown.insert(event.detail);
        if (!repeat)
            emit activated(id);
        return true;
    }
    return false;
}

bool X11KeyGrabber::handleKeyRelease(const xcb_key_release_event_t& event)
{
    if (!isRoot(event.event) || keysDown.erase(event.detail) == 0)
        return false;
    lastReleasedKey = event.detail;
    lastReleaseTime = event.time;
    return true;
}

} // namespace lumaquill
