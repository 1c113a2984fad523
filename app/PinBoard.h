#pragma once

#include "core/PointImage.h"
#include "core/Settings.h"
#include "platform/ClipboardReader.h"
#include "platform/WindowHints.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace lumaquill {

class PinWindow;
class ShotStore;

// The open pins: making them, hiding and showing them all at once, and pinning whatever
// image is at hand.
class PinBoard : public QObject {
    Q_OBJECT

public:
    // reader and hints: the platform's. The hints keep each pin off the taskbar.
    PinBoard(std::unique_ptr<ClipboardReader> reader, std::unique_ptr<WindowHints> hints,
             QObject* parent = nullptr);
    ~PinBoard() override;

    // A new pin brings back the pins the user hid.
    void createPin(const PointImage& image);
    void togglePins();
    // Pins the clipboard's image, else the last delivered shot, else the newest recent shot;
    // says so when there is none. Does nothing while a capture is busy. The clipboard answers
    // later; pinClipboardReading takes the answer.
    void pasteImage();
    void pinClipboardReading(const ClipboardReading& reading);
    // Pins the image file at location; a file that no longer loads is silently ignored.
    void pinFile(const QString& location);
    // The pin's image edited and pinned again: it takes the old image's place (see
    // PinWindow::replaceImage) and the pin comes forward; a pin closed meanwhile becomes a new
    // one.
    void replaceImage(PinWindow* pin, const PointImage& image, QPointF offset);

    std::vector<PinWindow*> windows() const;
    bool hidden() const { return hiddenPins; }
    // A pin that must stay off the screen because the user hid the pins.
    bool keepsHidden(const QWidget* window) const;

    // Set by the owner.
    std::function<Settings()> currentSettings;
    // The open shot store, or null while no save folder is usable.
    std::function<ShotStore*()> shotStore;
    std::function<std::optional<PointImage>()> lastShot;
    std::function<bool()> isCaptureBusy;
    // A pin's image was saved to this file, or saving it failed (the pin shows that error
    // itself).
    std::function<void(const QString& file)> onSaved;
    std::function<void(const std::exception&)> onSaveFailed;
    // A pin's image went into the shot store.
    std::function<void()> onRecorded;
    std::function<void(const std::exception&)> onError;
    // The user asked to edit this pin's image.
    std::function<void(PinWindow*)> onEdit;

private:
    void remove(const PinWindow* pin);
    ClipboardReader& clipboardReader();
    std::optional<PointImage> imageAtHand(const QImage& onClipboard);
    void reportError(const std::exception& error);

    std::unique_ptr<ClipboardReader> clipboard;
    std::unique_ptr<WindowHints> windowHints;
    std::vector<QPointer<PinWindow>> pins;
    bool hiddenPins = false;
};

} // namespace lumaquill
