#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace lumaquill {

// Opens files and folders in the user's own programs, without waiting on them. A folder goes to
// the desktop's file manager interface (org.freedesktop.FileManager1 on the session bus) where
// one answers; otherwise, and for a file to view, to xdg-open, whose exit status decides. What
// the programs print is kept for the failure's text, never passed on to the terminal.
class DesktopOpener : public QObject {
    Q_OBJECT

public:
    enum class Target {
        // The folder itself (ShowFolders).
        folder,
        // The file's folder with the file selected (ShowItems); xdg-open gets the folder.
        fileInFolder,
        // The file in the program for its type (xdg-open).
        file,
    };

    struct Failure {
        // No program took it: no xdg-open, or none for this kind of file (its status 3).
        bool noProgram = false;
        // Otherwise what went wrong, in the programs' own words where they said something.
        QString reason;
    };

    // How long the file manager may take to answer, its start by the bus included.
    static constexpr int fileManagerTimeoutMs = 5000;

    explicit DesktopOpener(QObject* parent = nullptr);
    // bus: where the file manager is asked; a test passes a bus of its own.
    DesktopOpener(const QDBusConnection& bus, QObject* parent = nullptr);

    // Calls onFailure later, on this thread, when nothing opened it; nothing on success.
    void open(Target target, const QString& path, std::function<void(const Failure&)> onFailure);

private:
    void askFileManager(Target target, const QString& path,
                        std::function<void(const Failure&)> onFailure);
    void runXdgOpen(const QString& path, std::function<void(const Failure&)> onFailure);

    QDBusConnection bus;
};

} // namespace lumaquill
