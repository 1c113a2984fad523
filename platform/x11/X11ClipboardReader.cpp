#include "platform/x11/X11ClipboardReader.h"

#include "core/ImageIO.h"
#include "platform/x11/XcbReply.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace lumaquill {

namespace {

const char* const unansweredMessage = "剪贴板没有响应，请稍后再试。";

} // namespace

X11ClipboardReader::X11ClipboardReader(xcb_connection_t* connection, QObject* parent, qint64 limit)
    : QObject(parent), connection(connection), received(limit)
{
    clipboardAtom = internAtom("CLIPBOARD");
    targetsAtom = internAtom("TARGETS");
    incrementalAtom = internAtom("INCR");
    propertyAtom = internAtom("LUMAQUILL_CLIPBOARD");

    // Never mapped: it only receives the converted data and the notices about it.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    window = xcb_generate_id(connection);
    const std::uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &eventMask);
    xcb_flush(connection);

    answerTimer.setSingleShot(true);
    connect(&answerTimer, &QTimer::timeout, this, &X11ClipboardReader::finishUnanswered);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11ClipboardReader::~X11ClipboardReader()
{
    // Once the application is gone its connection is closed, and the window went with it.
    if (!QCoreApplication::instance())
        return;
    xcb_destroy_window(connection, window);
    xcb_flush(connection);
}

xcb_atom_t X11ClipboardReader::internAtom(const char* name) const
{
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : XCB_NONE;
}

bool X11ClipboardReader::readImage(Done done)
{
    if (step != Step::idle)
        return false;
    // Our own clipboard is answered inside this process, without a question to the server.
    if (const QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard && clipboard->ownsClipboard()) {
        done(readQtClipboard());
        return true;
    }
    const XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, clipboardAtom), nullptr));
    if (!owner || owner->owner == XCB_NONE) {
        done(ClipboardReading{});
        return true;
    }
    pending = std::move(done);
    requestClock.start();
    step = Step::targets;
    convert(targetsAtom);
    return true;
}

void X11ClipboardReader::convert(xcb_atom_t target)
{
    requestedTarget = target;
    xcb_delete_property(connection, window, propertyAtom);
    xcb_convert_selection(connection, window, clipboardAtom, target, propertyAtom,
                          XCB_CURRENT_TIME);
    xcb_flush(connection);
    waitForAnswer();
}

void X11ClipboardReader::waitForAnswer()
{
    const qint64 remaining = requestTimeoutMs - requestClock.elapsed();
    answerTimer.start(static_cast<int>(std::clamp<qint64>(remaining, 0, answerTimeoutMs)));
}

// The whole value of our property, which is deleted as it is read: for a chunked transfer the
// deletion asks the owner for the next chunk. nullopt when it holds more than the answer has
// room for; only that much (and a word more) is asked of the server.
std::optional<QByteArray> X11ClipboardReader::takeProperty(xcb_atom_t* type)
{
    const qint64 room = received.remaining();
    const auto words = static_cast<std::uint32_t>((room + 1 + 3) / 4);
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 1, window, propertyAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
        nullptr));
    if (type)
        *type = reply ? reply->type : XCB_NONE;
    if (!reply)
        return QByteArray();
    const int length = xcb_get_property_value_length(reply.get());
    if (reply->bytes_after > 0 || length > room)
        return std::nullopt;
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
}

bool X11ClipboardReader::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
    case XCB_SELECTION_NOTIFY:
        return handleSelectionNotify(*reinterpret_cast<const xcb_selection_notify_event_t*>(event));
    case XCB_PROPERTY_NOTIFY:
        return handlePropertyNotify(*reinterpret_cast<const xcb_property_notify_event_t*>(event));
    default:
        return false;
    }
}

bool X11ClipboardReader::handleSelectionNotify(const xcb_selection_notify_event_t& event)
{
    if (event.requestor != window)
        return false;
    // A late answer to a request that already ended, or to another question, is not ours.
    if ((step != Step::targets && step != Step::picture) || event.selection != clipboardAtom ||
        event.target != requestedTarget)
        return true;
    if (event.property == XCB_NONE) {
        // Refused: without a type list nothing says there is a picture; a picture offered and
        // then withheld cannot be had.
        if (step == Step::targets)
            finish(ClipboardReading{});
        else
            finishUnanswered();
        return true;
    }
    xcb_atom_t type = XCB_NONE;
    const std::optional<QByteArray> value = takeProperty(&type);
    if (!value) {
        finishTooLarge();
    } else if (type == incrementalAtom) {
        step = Step::chunks;
        received.clear();
        waitForAnswer();
    } else if (step == Step::targets) {
        receiveTargets(*value);
    } else {
        receivePicture(*value);
    }
    return true;
}

bool X11ClipboardReader::handlePropertyNotify(const xcb_property_notify_event_t& event)
{
    if (event.window != window)
        return false;
    if (step != Step::chunks || event.atom != propertyAtom || event.state != XCB_PROPERTY_NEW_VALUE)
        return true;
    const std::optional<QByteArray> chunk = takeProperty(nullptr);
    if (!chunk || !received.append(chunk->constData(), chunk->size())) {
        finishTooLarge();
        return true;
    }
    if (chunk->isEmpty()) {
        const QByteArray whole = received.take();
        if (requestedTarget == targetsAtom)
            receiveTargets(whole);
        else
            receivePicture(whole);
        return true;
    }
    waitForAnswer();
    return true;
}

void X11ClipboardReader::receiveTargets(const QByteArray& atoms)
{
    std::vector<xcb_atom_t> targets(static_cast<std::size_t>(atoms.size()) / sizeof(xcb_atom_t));
    std::memcpy(targets.data(), atoms.constData(), targets.size() * sizeof(xcb_atom_t));
    // The names come from the server, which always answers; all questions go out at once.
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (const xcb_atom_t target : targets)
        cookies.push_back(xcb_get_atom_name(connection, target));
    QStringList formats;
    std::map<QString, xcb_atom_t> atomOf;
    for (std::size_t index = 0; index < cookies.size(); ++index) {
        const XcbReply<xcb_get_atom_name_reply_t> name(
            xcb_get_atom_name_reply(connection, cookies[index], nullptr));
        if (!name)
            continue;
        const QString format = QString::fromLatin1(xcb_get_atom_name_name(name.get()),
                                                   xcb_get_atom_name_name_length(name.get()));
        formats.append(format);
        atomOf.emplace(format, targets[index]);
    }
    const QString chosen = ImageIO::preferredImageFormat(formats);
    if (chosen.isEmpty()) {
        finish(ClipboardReading{});
        return;
    }
    step = Step::picture;
    convert(atomOf.at(chosen));
}

void X11ClipboardReader::receivePicture(const QByteArray& bytes)
{
    try {
        finish(ClipboardReading{ImageIO::decodeClipboardImage(bytes), std::nullopt});
    } catch (const AppError& error) {
        finish(ClipboardReading{QImage(), error});
    }
}

void X11ClipboardReader::finishUnanswered()
{
    finish(ClipboardReading{QImage(), AppError(QString::fromUtf8(unansweredMessage))});
}

void X11ClipboardReader::finishTooLarge()
{
    finish(ClipboardReading{QImage(), ClipboardBuffer::tooLarge()});
}

void X11ClipboardReader::finish(ClipboardReading reading)
{
    step = Step::idle;
    requestedTarget = XCB_NONE;
    received.clear();
    answerTimer.stop();
    xcb_delete_property(connection, window, propertyAtom);
    xcb_flush(connection);
    // Reported from the event loop, not from inside Qt's event handling: the answer may open
    // a modal alert.
    QTimer::singleShot(
        0, this,
        [done = std::exchange(pending, Done()), reading = std::move(reading)] { done(reading); });
}

} // namespace lumaquill
