/*
 * Carries an input method's text from the compositor's zwp_text_input_v3 on Qt's own Wayland
 * connection to Qt's focus object. start() builds the object only under Qt's Wayland plugin
 * without a usable input context of its own, and the constructor then listens on the registry for
 * a seat and a text input manager. Once both are bound, the text input is created. Enter and leave
 * events gate follow(), which enables the text input for a focus object that accepts input method
 * events and sends its content type, surrounding text and cursor rectangle. Preedit, commit and
 * delete events collect in pending until done, when apply() turns them into one QInputMethodEvent
 * through textInputEvent and reports the text as it now stands.
 */
#include "platform/wayland/WaylandTextInput.h"

#include "text-input-unstable-v3-client-protocol.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QList>
#include <QTextCharFormat>
#include <QVariant>

// Qt 6.4 has no public way to its Wayland connection or to its input context (6.5 added
// QNativeInterface::QWaylandApplication).
#include <private/qguiapplication_p.h>
#include <qpa/qplatforminputcontext.h>
#include <qpa/qplatformintegration.h>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace lumaquill {

namespace {

// A request carries at most 4 KiB; the protocol asks for less than that of surrounding text.
constexpr qsizetype largestSurroundingBytes = 4000;

// Bytes the code point takes in UTF-8: 0x41 gives 1, 0xE9 gives 2, 0x20AC gives 3, 0x1F600 gives
// 4.
int utf8Length(char32_t codePoint)
{
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// The UTF-16 index in text that lies bytes into its UTF-8 form; an offset inside a character
// counts it whole.
int indexAtByte(const QString& text, qint64 bytes)
{
    qint64 seen = 0;
    int index = 0;
    // For "aé€" and 2 bytes: 'a' gives seen 1 and index 1, then 'é' gives seen 3 and index 2, so
    // the offset inside 'é' returns 2 and counts it whole. A byte count past the end stops at
    // text.size().
    while (index < text.size() && seen < bytes) {
        // A high surrogate with nothing after it is taken as its own unit value, which is below
        // 0x10000, so the index moves by one.
        const char32_t codePoint = text.at(index).isHighSurrogate() && index + 1 < text.size()
                                       ? QChar::surrogateToUcs4(text.at(index), text.at(index + 1))
                                       : text.at(index).unicode();
        seen += utf8Length(codePoint);
        index += codePoint >= 0x10000 ? 2 : 1;
    }
    return index;
}

// How many UTF-16 units before cursor make up bytes of UTF-8, whole characters.
int unitsBefore(const QString& text, int cursor, qint64 bytes)
{
    int index = cursor;
    qint64 seen = 0;
    // Walks back from cursor. For "a😀" with cursor 3 and 4 bytes, the pair at 1..2 gives 4 bytes
    // and index 1, so 2 units are returned. The walk stops at index 0, so a deletion reaching past
    // the start is cut off there.
    while (index > 0 && seen < bytes) {
        char32_t codePoint = text.at(index - 1).unicode();
        int units = 1;
        // A low surrogate without its high partner counts as one unit of its own.
        if (text.at(index - 1).isLowSurrogate() && index >= 2 &&
            text.at(index - 2).isHighSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(index - 2), text.at(index - 1));
            units = 2;
        }
        seen += utf8Length(codePoint);
        index -= units;
    }
    return cursor - index;
}

// The content type of a Qt input method hint.
std::pair<std::uint32_t, std::uint32_t> contentTypeOf(Qt::InputMethodHints hints)
{
    std::uint32_t hint = ZWP_TEXT_INPUT_V3_CONTENT_HINT_NONE;
    std::uint32_t purpose = ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NORMAL;
    if (hints & Qt::ImhHiddenText)
        hint |= ZWP_TEXT_INPUT_V3_CONTENT_HINT_HIDDEN_TEXT;
    // Hidden text is marked sensitive as well, even without ImhSensitiveData.
    if (hints & (Qt::ImhSensitiveData | Qt::ImhHiddenText))
        hint |= ZWP_TEXT_INPUT_V3_CONTENT_HINT_SENSITIVE_DATA;
    if (hints & Qt::ImhMultiLine)
        hint |= ZWP_TEXT_INPUT_V3_CONTENT_HINT_MULTILINE;
    if (hints & Qt::ImhLatinOnly)
        hint |= ZWP_TEXT_INPUT_V3_CONTENT_HINT_LATIN;
    // Completion and spellcheck are offered unless prediction is turned off.
    if (!(hints & Qt::ImhNoPredictiveText))
        hint |=
            ZWP_TEXT_INPUT_V3_CONTENT_HINT_COMPLETION | ZWP_TEXT_INPUT_V3_CONTENT_HINT_SPELLCHECK;
    // Only one purpose is sent, so the first matching hint wins: hidden text makes a password
    // field even if digits only is also set.
    if (hints & Qt::ImhHiddenText)
        purpose = ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_PASSWORD;
    else if (hints & Qt::ImhDigitsOnly)
        purpose = ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_DIGITS;
    else if (hints & (Qt::ImhFormattedNumbersOnly))
        purpose = ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NUMBER;
    else if (hints & Qt::ImhDialableCharactersOnly)
        purpose = ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_PHONE;
    else if (hints & Qt::ImhUrlCharactersOnly)
        purpose = ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_URL;
    else if (hints & Qt::ImhEmailCharactersOnly)
        purpose = ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_EMAIL;
    return {hint, purpose};
}

bool acceptsInputMethod(QObject* focus)
{
    if (!focus)
        return false;
    // Asks the object itself whether it takes input method events now, through an ImEnabled query.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focus, &query);
    return query.value(Qt::ImEnabled).toBool();
}

} // namespace

std::unique_ptr<QInputMethodEvent> textInputEvent(const TextInputChange& change,
                                                  const QString& surrounding, int cursor)
{
    // Keeps surrounding.mid(cursor) and unitsBefore within the text even if the field reports a
    // cursor out of range.
    cursor = std::clamp(cursor, 0, int(surrounding.size()));
    QList<QInputMethodEvent::Attribute> attributes;
    if (!change.preedit.isEmpty()) {
        QTextCharFormat underlined;
        underlined.setFontUnderline(true);
        // Underlines the whole preedit; the format range is in UTF-16 units of the preedit.
        attributes.append(QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0,
                                                       int(change.preedit.size()), underlined));
    }
    // Qt shows the preedit cursor when the Cursor attribute's length is nonzero. The begin offset
    // is converted from bytes; the end is only used to decide visibility.
    const bool cursorShown = change.preeditCursorBegin >= 0 && change.preeditCursorEnd >= 0;
    const int cursorAt = cursorShown ? indexAtByte(change.preedit, change.preeditCursorBegin) : 0;
    attributes.append(
        QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, cursorAt, cursorShown ? 1 : 0));
    auto event = std::make_unique<QInputMethodEvent>(change.preedit, attributes);
    // The replacement starts before units left of the cursor and spans before plus after. For
    // "héllo", cursor 3 and deleteBefore 2: 'l' gives 1 byte, then 'é' gives 3, so before is 2 and
    // the commit replaces "él" plus after.
    if (!change.commit.isEmpty() || change.deleteBefore > 0 || change.deleteAfter > 0) {
        const int before = unitsBefore(surrounding, cursor, change.deleteBefore);
        const int after = indexAtByte(surrounding.mid(cursor), change.deleteAfter);
        event->setCommitString(change.commit, -before, before + after);
    }
    return event;
}

// The listeners of the registry and the text input; data is the WaylandTextInput.
struct WaylandTextInput::Events {
    static void global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                       std::uint32_t version)
    {
        static_cast<WaylandTextInput*>(data)->addGlobal(name, interface, version);
    }

    // Removed globals are ignored; the bound seat and manager stay as they are.
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}

    // enabled is reset so that follow() sends a fresh enable for whatever has focus on this
    // surface.
    static void enter(void* data, zwp_text_input_v3*, wl_surface*)
    {
        auto* self = static_cast<WaylandTextInput*>(data);
        self->entered = true;
        self->enabled = false;
        self->follow();
    }

    static void leave(void* data, zwp_text_input_v3*, wl_surface*)
    {
        auto* self = static_cast<WaylandTextInput*>(data);
        // The compositor has disabled the text input for us; what was being composed goes.
        self->clearPreedit();
        self->entered = false;
        self->enabled = false;
        self->enabledFor = nullptr;
        self->pending = TextInputChange();
    }

    static void preeditString(void* data, zwp_text_input_v3*, const char* text,
                              std::int32_t cursorBegin, std::int32_t cursorEnd)
    {
        // Held in pending, like the other events below, until done applies them together.
        auto& pending = static_cast<WaylandTextInput*>(data)->pending;
        pending.preedit = QString::fromUtf8(text ? text : "");
        pending.preeditCursorBegin = cursorBegin;
        pending.preeditCursorEnd = cursorEnd;
    }

    static void commitString(void* data, zwp_text_input_v3*, const char* text)
    {
        static_cast<WaylandTextInput*>(data)->pending.commit = QString::fromUtf8(text ? text : "");
    }

    static void deleteSurroundingText(void* data, zwp_text_input_v3*, std::uint32_t before,
                                      std::uint32_t after)
    {
        auto& pending = static_cast<WaylandTextInput*>(data)->pending;
        pending.deleteBefore = before;
        pending.deleteAfter = after;
    }

    static void done(void* data, zwp_text_input_v3*, std::uint32_t)
    {
        // Applied whatever the serial: an input method that answered an older state still
        // typed this text.
        static_cast<WaylandTextInput*>(data)->apply();
    }

    static constexpr wl_registry_listener registryListener = {global, globalRemove};
    static constexpr zwp_text_input_v3_listener textInputListener = {
        enter, leave, preeditString, commitString, deleteSurroundingText, done};
};

std::unique_ptr<WaylandTextInput> WaylandTextInput::start()
{
    // Covers every platform name that begins with "wayland", such as variants of the plugin.
    if (!qGuiApp || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    if (!integration)
        return nullptr;
    // Where the compositor offers no protocol Qt speaks, Qt's own context only composes dead
    // keys from the key map: no input method's text comes through it.
    if (const QPlatformInputContext* context = integration->inputContext();
        context && context->isValid() && !context->inherits("QComposeInputContext"))
        return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration(
                                 QByteArrayLiteral("wl_display")))
                           : nullptr;
    if (!display)
        return nullptr;
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<WaylandTextInput>(new WaylandTextInput(display));
}

WaylandTextInput::WaylandTextInput(wl_display* display) : display(display)
{
    // On Qt's default queue: Qt reads and dispatches it on the GUI thread, so that nothing
    // here waits for the compositor.
    registry = wl_display_get_registry(display);
    // The globals arrive later, when Qt dispatches the default queue, and reach addGlobal through
    // Events::global.
    wl_registry_add_listener(registry, &Events::registryListener, this);
    wl_display_flush(display);
    // Each focus change re-runs follow(); cursor moves are reported only while enabled.
    connect(qGuiApp, &QGuiApplication::focusObjectChanged, this, [this] { follow(); });
    connect(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged, this, [this] {
        if (enabled) {
            sendCursorRectangle();
            commitState();
        }
    });
}

WaylandTextInput::~WaylandTextInput()
{
    // Disabling and committing first tells the compositor the input has ended before the object
    // goes.
    if (textInput) {
        if (enabled) {
            zwp_text_input_v3_disable(textInput);
            zwp_text_input_v3_commit(textInput);
        }
        zwp_text_input_v3_destroy(textInput);
    }
    if (manager)
        zwp_text_input_manager_v3_destroy(manager);
    // Destroyed as a plain proxy: wl_seat's release request needs version 5, and the seat was
    // bound at version 1.
    if (seat)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(seat));
    if (registry)
        wl_registry_destroy(registry);
    // Nothing else here flushes these requests, so they go out now.
    wl_display_flush(display);
}

void WaylandTextInput::addGlobal(std::uint32_t name, const char* interface, std::uint32_t)
{
    // Only the first seat and the first manager are bound. A text input is attempted after each
    // new binding, whichever arrives first.
    if (!seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        // Only as the seat to ask for a text input on; its own events are not needed.
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (!manager && std::strcmp(interface, zwp_text_input_manager_v3_interface.name) == 0) {
        manager = static_cast<zwp_text_input_manager_v3*>(
            wl_registry_bind(registry, name, &zwp_text_input_manager_v3_interface, 1));
    } else {
        return;
    }
    createTextInput();
}

void WaylandTextInput::createTextInput()
{
    // Runs once: both globals are needed and the registry may name them in either order.
    if (textInput || !seat || !manager)
        return;
    textInput = zwp_text_input_manager_v3_get_text_input(manager, seat);
    zwp_text_input_v3_add_listener(textInput, &Events::textInputListener, this);
    wl_display_flush(display);
}

void WaylandTextInput::follow()
{
    if (!textInput || !entered)
        return;
    QObject* focus = QGuiApplication::focusObject();
    // State is sent and committed on every call, so a focus change within the same field still
    // refreshes the surrounding text.
    if (acceptsInputMethod(focus)) {
        // Enabling again tells the input method that a different field now takes the text.
        if (!enabled || enabledFor != focus) {
            clearPreedit();
            zwp_text_input_v3_enable(textInput);
            enabled = true;
            enabledFor = focus;
            // Forgets the last rectangle so sendCursorRectangle sends it again after the new
            // enable.
            cursorSent = QRect();
        }
        sendState(focus);
        commitState();
    } else if (enabled) {
        clearPreedit();
        zwp_text_input_v3_disable(textInput);
        enabled = false;
        enabledFor = nullptr;
        commitState();
    }
}

void WaylandTextInput::sendState(QObject* focus)
{
    QInputMethodQueryEvent query(Qt::ImHints | Qt::ImSurroundingText | Qt::ImCursorPosition |
                                 Qt::ImAnchorPosition);
    QCoreApplication::sendEvent(focus, &query);
    const auto [hint, purpose] =
        contentTypeOf(Qt::InputMethodHints(query.value(Qt::ImHints).toInt()));
    zwp_text_input_v3_set_content_type(textInput, hint, purpose);

    const QString text = query.value(Qt::ImSurroundingText).toString();
    // Clamped so that text.left() below measures a real prefix.
    const int cursor = std::clamp(query.value(Qt::ImCursorPosition).toInt(), 0, int(text.size()));
    const int anchor = std::clamp(query.value(Qt::ImAnchorPosition).toInt(), 0, int(text.size()));
    const QByteArray utf8 = text.toUtf8();
    // Left out where it would not fit into one request; input methods do without it.
    if (utf8.size() < largestSurroundingBytes) {
        zwp_text_input_v3_set_surrounding_text(textInput, utf8.constData(),
                                               int(text.left(cursor).toUtf8().size()),
                                               int(text.left(anchor).toUtf8().size()));
    }
    sendCursorRectangle();
}

void WaylandTextInput::sendCursorRectangle()
{
    // In the window's coordinates, which are the surface's: capture windows and pins have no
    // decorations.
    const QRect cursor = QGuiApplication::inputMethod()->cursorRectangle().toAlignedRect();
    // Skips the request when nothing moved, since cursorRectangleChanged can fire without a change
    // in whole pixels.
    if (cursor == cursorSent)
        return;
    cursorSent = cursor;
    zwp_text_input_v3_set_cursor_rectangle(textInput, cursor.x(), cursor.y(), cursor.width(),
                                           cursor.height());
}

void WaylandTextInput::commitState()
{
    // The enable, disable and state requests take effect only at this commit; the flush sends them
    // now.
    zwp_text_input_v3_commit(textInput);
    wl_display_flush(display);
}

void WaylandTextInput::apply()
{
    // Pending is emptied even when the change is dropped below, so it cannot leak into the next
    // done.
    const TextInputChange change = std::exchange(pending, TextInputChange());
    QObject* focus = QGuiApplication::focusObject();
    // Text meant for a field that has lost focus since enabling is dropped.
    if (!enabled || !focus || focus != enabledFor)
        return;
    QInputMethodQueryEvent query(Qt::ImSurroundingText | Qt::ImCursorPosition);
    QCoreApplication::sendEvent(focus, &query);
    const auto event = textInputEvent(change, query.value(Qt::ImSurroundingText).toString(),
                                      query.value(Qt::ImCursorPosition).toInt());
    // Remembered so that clearPreedit knows whether an empty event must be sent later.
    preeditShown = !change.preedit.isEmpty();
    QCoreApplication::sendEvent(focus, event.get());
    // The input method learns the text as it now stands.
    if (enabled && focus == enabledFor) {
        sendState(focus);
        commitState();
    }
}

void WaylandTextInput::clearPreedit()
{
    // An empty QInputMethodEvent clears the preedit, and it is sent only when one is shown.
    if (!preeditShown)
        return;
    preeditShown = false;
    // The field the preedit was shown in is preferred, since focus may already have moved on.
    QObject* focus = enabledFor ? enabledFor.data() : QGuiApplication::focusObject();
    if (!focus)
        return;
    QInputMethodEvent clear;
    QCoreApplication::sendEvent(focus, &clear);
}

} // namespace lumaquill
