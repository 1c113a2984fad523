#pragma once

#include "app/CommandLine.h"

#include <QObject>

#include <functional>
#include <memory>

namespace lumaquill {

class ScreenGrabber;

// "--full": the whole screen under the pointer at its full pixel size, written as a PNG and/or
// put on the clipboard, by the launching process itself and without the editor, like a
// command-line tool. The clipboard on X lives only while its owner runs, so with --clipboard
// the process stays (without any window) until another program takes the clipboard.
class FullScreenShot : public QObject {
    Q_OBJECT

public:
    explicit FullScreenShot(Command command, QObject* parent = nullptr);
    ~FullScreenShot() override;

    // Waits the command's delay with the event loop running, then takes the shot. Call from
    // a running event loop.
    void start();

    // The exit status once the work is done: 0, or 1 with the reason on standard error.
    std::function<void(int)> onFinished;

    // Writes the PNG to a file, or under a new "Lumaquill-<time>.png" name into a folder;
    // returns the file written. Throws AppError with the system's reason.
    static QString writePng(const QByteArray& png, const QString& path);

private:
    void take();
    void finish(int status);

    Command command;
    std::unique_ptr<ScreenGrabber> grabber;
    bool finished = false;
};

} // namespace lumaquill
