#pragma once

#include "core/ImageIO.h"
#include "platform/ClipboardBuffer.h"
#include "platform/ClipboardReader.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <xcb/xcb.h>

#include <map>
#include <optional>

namespace lumaquill {

// The X selection CLIPBOARD, read the way any client reads it: the list of types (TARGETS),
// then the chosen picture type, each converted onto a private window, large data in chunks
// (INCR). The answers come back through Qt's native event stream, so the event loop runs
// while the owner takes its time, and a deadline ends a request that is not answered. Qt's
// own clipboard waits five seconds for every question it asks, without running the loop.
// What the owner sends is kept up to a limit, checked as each piece arrives: more ends the
// request with "剪贴板里的图片太大，无法贴图。".
class X11ClipboardReader final : public QObject,
                                 public ClipboardReader,
                                 public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // How long the owner has for each answer (the type list, the picture, each chunk of it),
    // and for the whole request.
    static constexpr int answerTimeoutMs = 2000;
    static constexpr int requestTimeoutMs = 20000;

    // Uses the connection of the running QGuiApplication. limit: the most bytes one answer may
    // have.
    explicit X11ClipboardReader(xcb_connection_t* connection, QObject* parent = nullptr,
                                qint64 limit = ImageIO::maximumClipboardBytes);
    ~X11ClipboardReader() override;

    bool readImage(Done done) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The most memory the answers have held at once, for tests: never more than the limit.
    qint64 largestBuffer() const { return received.largestAllocation(); }

private:
    enum class Step { idle, targets, picture, chunks };

    xcb_atom_t internAtom(const char* name) const;
    void convert(xcb_atom_t target);
    void waitForAnswer();
    std::optional<QByteArray> takeProperty(xcb_atom_t* type);
    bool handleSelectionNotify(const xcb_selection_notify_event_t& event);
    bool handlePropertyNotify(const xcb_property_notify_event_t& event);
    void receiveTargets(const QByteArray& atoms);
    void receivePicture(const QByteArray& bytes);
    void finish(ClipboardReading reading);
    void finishUnanswered();
    void finishTooLarge();

    xcb_connection_t* connection;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t clipboardAtom = XCB_NONE;
    xcb_atom_t targetsAtom = XCB_NONE;
    xcb_atom_t incrementalAtom = XCB_NONE;
    xcb_atom_t propertyAtom = XCB_NONE;

    Step step = Step::idle;
    xcb_atom_t requestedTarget = XCB_NONE;
    ClipboardBuffer received;
    Done pending;
    QTimer answerTimer;
    QElapsedTimer requestClock;
};

} // namespace lumaquill
