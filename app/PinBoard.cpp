#include "app/PinBoard.h"

#include "app/PinWindow.h"
#include "core/AppError.h"
#include "core/ImageIO.h"
#include "core/ShotStore.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <utility>

namespace lumaquill {

namespace {

PointImage pointImageOf(const QImage& image)
{
    return PointImage{image, QSizeF(image.size()) / image.devicePixelRatio()};
}

std::optional<PointImage> loadImage(const QString& location)
{
    QImageReader reader(location);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return pointImageOf(image);
}

} // namespace

PinBoard::PinBoard(std::unique_ptr<ClipboardReader> reader, std::unique_ptr<WindowHints> hints,
                   QObject* parent)
    : QObject(parent), clipboard(std::move(reader)), windowHints(std::move(hints))
{
}

PinBoard::~PinBoard()
{
    // Pins have no parent and would outlive the board. The list is emptied first and the pins
    // are told nothing: the board they would report to is going.
    std::vector<QPointer<PinWindow>> closing;
    closing.swap(pins);
    for (const auto& pin : closing) {
        if (!pin)
            continue;
        pin->onClose = nullptr;
        delete pin.data();
    }
}

std::vector<PinWindow*> PinBoard::windows() const
{
    std::vector<PinWindow*> open;
    for (const auto& pin : pins)
        if (pin)
            open.push_back(pin);
    return open;
}

bool PinBoard::keepsHidden(const QWidget* window) const
{
    if (!hiddenPins)
        return false;
    return std::any_of(pins.begin(), pins.end(),
                       [window](const QPointer<PinWindow>& pin) { return pin.data() == window; });
}

void PinBoard::createPin(const PointImage& image)
{
    auto* pin =
        new PinWindow(image, currentSettings ? currentSettings() : Settings(), windowHints.get());
    const QPointer<PinBoard> self(this);
    const QPointer<PinWindow> weakPin(pin);

    pin->onClose = [self, weakPin, pin] {
        if (self)
            self->remove(pin);
        if (weakPin)
            weakPin->deleteLater();
    };
    pin->onSave = [self](const PointImage& pinned) {
        if (!self)
            return;
        try {
            ShotStore* store = self->shotStore ? self->shotStore() : nullptr;
            if (!store)
                throw AppError(QStringLiteral("保存目录不可用。"));
            const auto location = store->record(ImageIO::png(pinned), true);
            if (self->onSaved)
                self->onSaved(QFile::decodeName(location.c_str()));
        } catch (const std::exception& error) {
            // The pin shows the error too; the owner may tell a user looking elsewhere.
            if (self && self->onSaveFailed)
                self->onSaveFailed(error);
            throw;
        }
        if (self && self->onRecorded)
            self->onRecorded();
    };
    pin->onEdit = [self, weakPin] {
        if (self && weakPin && self->onEdit)
            self->onEdit(weakPin);
    };

    if (hiddenPins) {
        for (const auto& existing : pins) {
            if (existing) {
                existing->show();
                existing->raise();
            }
        }
        hiddenPins = false;
    }
    pins.emplace_back(pin);
    pin->show();
    pin->raise();
    pin->activateWindow();
}

// By identity: the same picture pinned twice is two pins.
void PinBoard::remove(const PinWindow* pin)
{
    pins.erase(std::remove_if(pins.begin(), pins.end(),
                              [pin](const QPointer<PinWindow>& entry) {
                                  return entry.data() == pin || entry.isNull();
                              }),
               pins.end());
}

void PinBoard::togglePins()
{
    hiddenPins = !hiddenPins;
    for (const auto& pin : pins) {
        if (!pin)
            continue;
        if (hiddenPins) {
            pin->hide();
        } else {
            pin->show();
            pin->raise();
        }
    }
}

ClipboardReader& PinBoard::clipboardReader()
{
    return *clipboard;
}

void PinBoard::pasteImage()
{
    if (isCaptureBusy && isCaptureBusy())
        return;
    // The program that owns the clipboard answers later; the event loop and the hot keys run
    // meanwhile. Pressed again before the answer, the pin key asks nothing new.
    const QPointer<PinBoard> self(this);
    clipboardReader().readImage([self](const ClipboardReading& reading) {
        if (self)
            self->pinClipboardReading(reading);
    });
}

void PinBoard::pinClipboardReading(const ClipboardReading& reading)
{
    // A capture started while the clipboard answered has the screen now.
    if (isCaptureBusy && isCaptureBusy())
        return;
    // A picture on the clipboard that cannot be had is reported, never replaced by another.
    if (reading.error) {
        reportError(*reading.error);
        return;
    }
    std::optional<PointImage> image;
    try {
        image = imageAtHand(reading.image);
    } catch (const std::exception& error) {
        reportError(error);
        return;
    }
    if (!image) {
        reportError(AppError(QStringLiteral("先截图并复制，或复制一张图片，再使用贴图。")));
        return;
    }
    createPin(*image);
}

void PinBoard::reportError(const std::exception& error)
{
    if (onError)
        onError(error);
}

// Throws when the recent shots cannot be listed.
std::optional<PointImage> PinBoard::imageAtHand(const QImage& onClipboard)
{
    if (!onClipboard.isNull())
        return pointImageOf(onClipboard);
    if (std::optional<PointImage> last = lastShot ? lastShot() : std::nullopt)
        return last;
    ShotStore* store = shotStore ? shotStore() : nullptr;
    if (!store)
        return std::nullopt;
    const auto recent = store->recent();
    if (recent.empty())
        return std::nullopt;
    return loadImage(QFile::decodeName(recent.front().c_str()));
}

void PinBoard::replaceImage(PinWindow* pin, const PointImage& image, QPointF offset)
{
    const bool open = pin && std::any_of(pins.begin(), pins.end(),
                                         [pin](const auto& entry) { return entry.data() == pin; });
    if (!open) {
        createPin(image);
        return;
    }
    pin->replaceImage(image, offset);
    // Like a new pin: in front, with the keyboard, and the hidden pins back with it.
    if (hiddenPins)
        togglePins();
    pin->show();
    pin->raise();
    pin->activateWindow();
}

void PinBoard::pinFile(const QString& location)
{
    // A shot deleted since the menu opened is no error worth an alert.
    if (std::optional<PointImage> image = loadImage(location))
        createPin(*image);
}

} // namespace lumaquill
