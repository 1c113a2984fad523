#pragma once

#include "app/CommandLine.h"
#include "core/PointImage.h"
#include "platform/ScreenGrabber.h"

#include <QObject>

#include <functional>
#include <memory>

namespace lumaquill {

// A shot from the command line ("--full", "--screen", "--region", "--last-region"): the area at
// its full pixel size, written as a PNG file, to standard output and/or put on the clipboard,
// by the launching process itself and without the editor, like a command-line tool. The
// clipboard on X lives only while its owner runs, so with --clipboard the process stays
// (without any window) until another program takes the clipboard.
class FullScreenShot : public QObject {
    Q_OBJECT

public:
    // preferencesFolder: where the last selection is kept, for --last-region.
    FullScreenShot(Command command, QString preferencesFolder, QObject* parent = nullptr);
    ~FullScreenShot() override;

    // Waits the command's delay with the event loop running, then takes the shot. Call from
    // a running event loop.
    void start();

    // The exit status once the work is done: 0, or 1 with the reason on standard error.
    std::function<void(int)> onFinished;

    // Writes the PNG to a file (replaced whole), or under a new "Lumaquill-<time>.png" name
    // into a folder; either way the file appears under its name only complete. Returns the
    // file written. Throws AppError or FileError with the system's reason.
    static QString writePng(const QByteArray& png, const QString& path);

private:
    void take();
    std::vector<QScreen*> screensToGrab() const;
    PointImage pictureOf(std::vector<GrabbedScreen> screens) const;
    void deliver(GrabResult result);
    void finish(int status);

    Command command;
    QString preferencesFolder;
    std::unique_ptr<ScreenGrabber> grabber;
    bool finished = false;
};

} // namespace lumaquill
