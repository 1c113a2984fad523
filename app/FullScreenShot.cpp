/*
 * Runs one command-line capture from start to exit status. start() resolves --last-region from the
 * stored preferences and waits the delay; take() picks the screens and asks the platform grabber.
 * deliver() turns the grabbed screens into one PNG and writes it to a file, to standard output
 * and/or to the clipboard. finish() reports the status to onFinished at most once. Any error along
 * the way becomes one line on standard error and status 1. With the clipboard, the finish is put
 * off until another program takes ownership of it.
 */
#include "app/FullScreenShot.h"

#include "core/AppError.h"
#include "core/DesktopPicture.h"
#include "core/FileError.h"
#include "core/Folder.h"
#include "core/ImageIO.h"
#include "core/Preferences.h"
#include "core/ShotStore.h"
#include "platform/PlatformLoader.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace lumaquill {

namespace {

// Shared by screensToGrab and pictureOf, so both report a missing screen in the same words.
QString noScreenText()
{
    return QStringLiteral("没有找到可截图的显示器。");
}

// Numbered from the left, and within a column from the top, as the help says.
std::vector<QScreen*> screensInOrder()
{
    std::vector<QScreen*> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.push_back(screen);
    // Sorted by left edge, then by top edge: screens at (1920,0), (0,1080) and (0,0) become (0,0),
    // (0,1080), (1920,0), numbered 1, 2, 3. The stable sort keeps Qt's order for screens with the
    // same top-left corner.
    std::stable_sort(screens.begin(), screens.end(), [](QScreen* a, QScreen* b) {
        const QPoint first = a->geometry().topLeft();
        const QPoint second = b->geometry().topLeft();
        return first.x() != second.x() ? first.x() < second.x() : first.y() < second.y();
    });
    return screens;
}

// Standard output gets the bytes alone; a reader that went away is an error, not a signal.
void writeToStandardOutput(const QByteArray& bytes)
{
    // Ignored for the whole process, so a closed pipe makes write fail with an error, which is
    // thrown, instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    const char* next = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, next, left);
        // An interrupted write is retried; a partial one advances next and left and loops for the
        // rest.
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw AppError(FullScreenShot::tr("无法写入标准输出：%1")
                               .arg(QString::fromStdString(describeErrorNumber(errno))));
        next += written;
        left -= std::size_t(written);
    }
}

// The reader of standard output sees its end while the process stays for the clipboard.
void closeStandardOutput()
{
    // Standard output is pointed at /dev/null so the reader of the pipe sees its end; if /dev/null
    // cannot be opened, standard output stays as it was.
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing < 0)
        return;
    ::dup2(nothing, STDOUT_FILENO);
    ::close(nothing);
}

} // namespace

FullScreenShot::FullScreenShot(Command command, QString preferencesFolder, QObject* parent)
    : QObject(parent), command(std::move(command)), preferencesFolder(std::move(preferencesFolder))
{
}

FullScreenShot::~FullScreenShot() = default;

void FullScreenShot::start()
{
    // A missing last region fails with status 1 before any screen is grabbed.
    if (command.area == Command::Area::lastRegion) {
        const std::optional<QRect> region = PreferencesStore(preferencesFolder).load().lastRegion;
        if (!region) {
            std::fprintf(stderr, "Lumaquill：%s\n",
                         tr("还没有上一次的选区：先在编辑器里完成一次截图（复制、保存或贴图）。")
                             .toUtf8()
                             .constData());
            finish(1);
            return;
        }
        command.region = *region;
    }
    // Even with a delay of 0, take runs from the event loop after start has returned.
    QTimer::singleShot(command.delayMilliseconds, this, &FullScreenShot::take);
}

void FullScreenShot::take()
{
    std::vector<QScreen*> screens;
    try {
        // A failure to pick screens goes through deliver like a failed grab, so it is reported in
        // the same way.
        screens = screensToGrab();
    } catch (const std::exception& error) {
        deliver(GrabResult::failed(describe(error)));
        return;
    }
    // Kept as a member so the grabber lives until its callback has delivered the result.
    grabber = loadPlatform().screenGrabber;
    grabber->grab(screens, this, [this](GrabResult result) { deliver(std::move(result)); });
}

std::vector<QScreen*> FullScreenShot::screensToGrab() const
{
    const std::vector<QScreen*> all = screensInOrder();
    if (all.empty())
        throw AppError(noScreenText());
    if (command.area != Command::Area::screen)
        return all;
    // command.screen counts from 1: with two screens, 2 picks all[1] and 3 is refused. Zero or
    // less means the screen under the mouse.
    if (command.screen > 0) {
        if (command.screen > int(all.size()))
            throw AppError(
                tr("没有第 %1 个屏幕：这里只有 %2 个。").arg(command.screen).arg(all.size()));
        return {all[std::size_t(command.screen - 1)]};
    }
    // Falls back to the primary screen when the mouse is not over any screen.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return {screen};
}

PointImage FullScreenShot::pictureOf(std::vector<GrabbedScreen> grabbed) const
{
    std::vector<ScreenPicture> screens;
    // Screens that have gone away, or came back without a picture, are left out.
    for (GrabbedScreen& screen : grabbed)
        if (screen.screen && !screen.image.isNull())
            screens.push_back({screen.screen->geometry(), std::move(screen.image)});
    if (screens.empty())
        throw AppError(noScreenText());
    // One screen is used as grabbed: 3840×2160 pixels at a device pixel ratio of 2 give 1920×1080
    // points.
    if (command.area == Command::Area::screen) {
        QImage pixels = std::move(screens.front().image);
        const QSizeF size = QSizeF(pixels.size()) / pixels.devicePixelRatio();
        return PointImage{std::move(pixels), size};
    }

    const double scale = DesktopPicture::pixelsPerPoint(screens);
    QRectF area = DesktopPicture::bounds(screens);
    // The region is divided by regionUnitsPerPoint to give points. A region wholly outside the
    // desktop is refused; one partly outside is passed on to compose.
    if (command.area != Command::Area::full) {
        const double units = DesktopPicture::regionUnitsPerPoint(scale);
        const QRectF region = command.region;
        area = QRectF(region.topLeft() / units, region.size() / units);
        if (!area.intersects(DesktopPicture::bounds(screens)))
            throw AppError(
                tr("区域 %1 不在任何屏幕上。").arg(DesktopPicture::formatRegion(command.region)));
    }
    QImage pixels = DesktopPicture::compose(screens, area, scale);
    // compose returns a null image when it cannot make one, which is reported as a region too
    // large to take.
    if (pixels.isNull())
        throw AppError(
            tr("区域 %1 太大，无法截取。").arg(DesktopPicture::formatRegion(command.region)));
    // The composed picture is given a point size equal to its pixel count.
    const QSizeF size(pixels.size());
    return PointImage{std::move(pixels), size};
}

void FullScreenShot::deliver(GrabResult result)
{
    try {
        // Failed and refused grabs are thrown so that every error leaves through the same catch.
        if (result.status == GrabResult::Status::failed)
            throw AppError(result.error);
        if (result.status == GrabResult::Status::refused)
            throw AppError(QStringLiteral("需要屏幕录制权限。"));
        const QByteArray png = ImageIO::png(pictureOf(std::move(result.screens)));
        // The file is written first, before standard output and the clipboard.
        if (!command.path.isEmpty()) {
            const QString written = writePng(png, command.path);
            // Standard output carries the picture alone when it carries one.
            std::fprintf(command.raw ? stderr : stdout, "%s\n",
                         tr("截图已保存：%1").arg(written).toUtf8().constData());
            // Flushed now because with the clipboard the process may keep running long after this,
            // and buffered text would not reach a pipe until then.
            std::fflush(stdout);
        }
        if (command.raw)
            writeToStandardOutput(png);
        if (command.clipboard) {
            // Standard output is closed before the clipboard wait, or a reader of the raw PNG
            // would wait for the process to exit.
            if (command.raw)
                closeStandardOutput();
            ImageIO::copyEncoded(png);
            // Serves the picture to whoever pastes it, until another program copies something.
            QClipboard* clipboard = QGuiApplication::clipboard();
            // Returns without finishing: the process exits only once another program owns the
            // clipboard.
            connect(clipboard, &QClipboard::dataChanged, this, [this, clipboard] {
                if (!clipboard->ownsClipboard())
                    finish(0);
            });
            return;
        }
    } catch (const std::exception& error) {
        // Each error in the steps above ends the run with status 1.
        std::fprintf(stderr, "Lumaquill：%s\n", describe(error).toUtf8().constData());
        finish(1);
        return;
    }
    // Without the clipboard, the work is done once the outputs are written.
    finish(0);
}

QString FullScreenShot::writePng(const QByteArray& png, const QString& path)
{
    if (QFileInfo(path).isDir()) {
        // Written under a temporary name beside, flushed, then given a name no other file in
        // the folder has: an existing file is never replaced, and a name never shows half a
        // picture. The stamp's random part makes a taken name all but impossible; should it
        // happen, a fresh stamp is tried.
        const Folder folder = Folder::open(QFile::encodeName(path).toStdString());
        // At most three names are tried, and only a name that already exists is retried; the third
        // collision, or any other error, is thrown to the caller.
        for (int attempt = 1;; ++attempt) {
            const QString name =
                QStringLiteral("Lumaquill-") + ShotStore::makeStamp() + QStringLiteral(".png");
            try {
                folder.writeFile(QFile::encodeName(name).toStdString(), png, ExistingFile::keep,
                                 FlushToDisk::yes);
                // The full path is returned so the printed message names the file wherever it was
                // written.
                return QDir::cleanPath(QFileInfo(path).absoluteFilePath() + u'/' + name);
            } catch (const std::filesystem::filesystem_error& error) {
                if (error.code() != std::errc::file_exists || attempt == 3)
                    throw;
            }
        }
    }
    // A named file is replaced whole, as other command-line tools do, and never left half.
    QSaveFile file(path);
    // QSaveFile writes to a temporary file, and commit puts it in place; a failed open, a short
    // write or a failed commit each throw with Qt's reason.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
        throw AppError(QStringLiteral("无法写入“%1”：%2").arg(path, file.errorString()));
    return path;
}

void FullScreenShot::finish(int status)
{
    // Guards against more than one report, since dataChanged can fire again after ownership has
    // been lost.
    if (finished)
        return;
    finished = true;
    if (onFinished)
        onFinished(status);
}

} // namespace lumaquill
