#include "app/FullScreenShot.h"

#include "core/AppError.h"
#include "core/ImageIO.h"
#include "core/ShotStore.h"
#include "platform/ScreenGrabber.h"

#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace lumaquill {

FullScreenShot::FullScreenShot(Command command, QObject* parent)
    : QObject(parent), command(std::move(command))
{
}

FullScreenShot::~FullScreenShot() = default;

void FullScreenShot::start()
{
    QTimer::singleShot(command.delaySeconds * 1000, this, &FullScreenShot::take);
}

void FullScreenShot::take()
{
    try {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            throw AppError(QStringLiteral("没有找到可截图的显示器。"));
        grabber = ScreenGrabber::create();
        QImage pixels = grabber->grab(screen);
        if (pixels.isNull())
            throw AppError(QStringLiteral("没有找到可截图的显示器。"));
        const PointImage image{pixels, QSizeF(pixels.size()) / pixels.devicePixelRatio()};
        const QByteArray png = ImageIO::png(image);
        if (!command.path.isEmpty())
            writePng(png, command.path);
        if (command.clipboard) {
            ImageIO::copyEncoded(png);
            // Serves the picture to whoever pastes it, until another program copies something.
            QClipboard* clipboard = QGuiApplication::clipboard();
            connect(clipboard, &QClipboard::dataChanged, this, [this, clipboard] {
                if (!clipboard->ownsClipboard())
                    finish(0);
            });
            return;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Lumaquill：%s\n", describe(error).toUtf8().constData());
        finish(1);
        return;
    }
    finish(0);
}

QString FullScreenShot::writePng(const QByteArray& png, const QString& path)
{
    if (QFileInfo(path).isDir()) {
        // A new name that no other shot in the folder has; an existing file is never replaced.
        const QString target = QDir(path).filePath(QStringLiteral("Lumaquill-") +
                                                   ShotStore::makeStamp() + QStringLiteral(".png"));
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            file.write(png) != png.size() || !file.flush()) {
            const QString reason = file.errorString();
            file.remove();
            throw AppError(QStringLiteral("无法写入“%1”：%2").arg(target, reason));
        }
        return target;
    }
    // A named file is replaced whole, as other command-line tools do, and never left half.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
        throw AppError(QStringLiteral("无法写入“%1”：%2").arg(path, file.errorString()));
    return path;
}

void FullScreenShot::finish(int status)
{
    if (finished)
        return;
    finished = true;
    if (onFinished)
        onFinished(status);
}

} // namespace lumaquill
