#pragma once

#include <QInputMethodEvent>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_surface;
struct zwp_text_input_manager_v3;
struct zwp_text_input_v3;

namespace lumaquill {

// What one done event of a zwp_text_input_v3 asks for. Offsets and lengths are in bytes of
// UTF-8, as the input method counts them.
struct TextInputChange {
    QString preedit;
    // The cursor inside the preedit text; both -1 to hide it.
    int preeditCursorBegin = -1;
    int preeditCursorEnd = -1;
    QString commit;
    std::uint32_t deleteBefore = 0;
    std::uint32_t deleteAfter = 0;
};

// The Qt event that applies change to a text field whose text is surrounding, with the
// cursor at cursor (a UTF-16 index). A deletion that reaches past either end of the text is
// cut off there; a byte offset inside a character counts that character whole.
std::unique_ptr<QInputMethodEvent> textInputEvent(const TextInputChange& change,
                                                  const QString& surrounding, int cursor);

// Text from an input method, for the widget that has the keyboard, on compositors that offer
// only zwp_text_input_v3 (sway and the other wlroots compositors, GNOME). Qt 6.4's Wayland
// plugin speaks the older text input protocols only: without this, what an input method
// commits never reaches a Lumaquill window there.
//
// It does for Qt's focus object what a platform input context does: enables the text input
// while a widget that takes input method events has the keyboard, tells the compositor where
// the cursor is and what text surrounds it, and turns each state the input method completes
// into one QInputMethodEvent for that widget.
//
// The text input must live on Qt's own connection to the compositor: the compositor enables
// it for the client whose surface has the keyboard. Its events are dispatched by Qt on the
// GUI thread like Qt's own.
class WaylandTextInput final : public QObject {
    Q_OBJECT

public:
    // Null unless Qt runs on its Wayland plugin without an input method of its own: one it
    // reaches through a text input protocol it speaks, or the one QT_IM_MODULE names. (Its
    // compose context, which only combines dead keys, is no input method.)
    static std::unique_ptr<WaylandTextInput> start();

    ~WaylandTextInput() override;

    WaylandTextInput(const WaylandTextInput&) = delete;
    WaylandTextInput& operator=(const WaylandTextInput&) = delete;

private:
    struct Events;

    explicit WaylandTextInput(wl_display* display);

    void addGlobal(std::uint32_t name, const char* interface, std::uint32_t version);
    void createTextInput();
    // Enables, updates or disables the text input for the current focus object.
    void follow();
    void sendState(QObject* focus);
    void sendCursorRectangle();
    void commitState();
    void apply();
    void clearPreedit();

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwp_text_input_manager_v3* manager = nullptr;
    zwp_text_input_v3* textInput = nullptr;
    // Whether one of our surfaces has the keyboard, so that the text input may be enabled.
    bool entered = false;
    // The focus object the text input was enabled for, while it is.
    QPointer<QObject> enabledFor;
    bool enabled = false;
    bool preeditShown = false;
    QRect cursorSent;
    TextInputChange pending;
};

} // namespace lumaquill
