#pragma once

#include "core/ImageIO.h"
#include "platform/ClipboardBuffer.h"
#include "platform/ClipboardReader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <map>

class QSocketNotifier;

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;

namespace lumaquill {

// The Wayland clipboard, read the way a clipboard manager reads it: through the compositor's
// clipboard control interface (zwlr_data_control_manager_v1, offered by wlroots compositors
// and KWin) on a connection of its own, so that the current selection is known whether or not
// a window of ours has the keyboard. A Wayland client otherwise learns of a new selection only
// when one of its surfaces gains focus, and Qt's clipboard is stale while none has it.
//
// The owner writes the picture into a pipe that is read as it fills, from the event loop; the
// owner has answerTimeoutMs for each stretch of silence and requestTimeoutMs for the whole
// picture, which may not exceed the reader's limit: more ends the request with
// "剪贴板里的图片太大，无法贴图。" as soon as it arrives.
//
// Where the compositor has no such interface (GNOME's mutter), or the connection is lost,
// the answer comes from Qt's clipboard: right while a window of ours has focus, the picture
// of the last time one had it otherwise.
class WaylandClipboardReader final : public QObject, public ClipboardReader {
    Q_OBJECT

public:
    static constexpr int answerTimeoutMs = 2000;
    static constexpr int requestTimeoutMs = 20000;

    // Connects to the compositor of WAYLAND_DISPLAY. limit: the most bytes a picture may have.
    explicit WaylandClipboardReader(QObject* parent = nullptr,
                                    qint64 limit = ImageIO::maximumClipboardBytes);
    ~WaylandClipboardReader() override;

    // Whether the selection is followed without focus (the compositor has the interface and
    // the connection works).
    bool followsSelection() const;

    bool readImage(Done done) override;

    // The most memory the pictures read have held at once, for tests: never more than the
    // limit.
    qint64 largestBuffer() const { return received.largestAllocation(); }

private:
    struct Offer {
        QStringList types;
    };

    static void registryGlobal(void* data, wl_registry* registry, uint32_t name,
                               const char* interface, uint32_t version);
    static void registryGlobalRemove(void* data, wl_registry* registry, uint32_t name);
    static void deviceDataOffer(void* data, zwlr_data_control_device_v1* device,
                                zwlr_data_control_offer_v1* offer);
    static void deviceSelection(void* data, zwlr_data_control_device_v1* device,
                                zwlr_data_control_offer_v1* offer);
    static void deviceFinished(void* data, zwlr_data_control_device_v1* device);
    static void offerType(void* data, zwlr_data_control_offer_v1* offer, const char* type);

    void connectToCompositor();
    void dispatchIncoming();
    void disconnectFromCompositor();
    void forgetOffer(zwlr_data_control_offer_v1* offer);
    bool receive(const QString& type);
    void readAvailable();
    void waitForMore();
    void finish(ClipboardReading reading);
    void finishUnanswered();

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    // Children of this object, retired with deleteLater: each may be ended from its own signal.
    QSocketNotifier* connectionNotifier = nullptr;
    // Offers announced by the compositor, with their types as they arrive.
    std::map<zwlr_data_control_offer_v1*, Offer> offers;
    zwlr_data_control_offer_v1* selection = nullptr;

    // The request under way.
    Done pending;
    int pipeFd = -1;
    QSocketNotifier* pipeNotifier = nullptr;
    ClipboardBuffer received;
    QTimer answerTimer;
    QElapsedTimer requestClock;
};

} // namespace lumaquill
