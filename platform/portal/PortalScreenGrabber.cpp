/*
 * Takes screen pictures through the portal's Screenshot method. grab records the logical place and
 * scale of every display, starts a non-interactive PortalRequest, and on success reads the file
 * named by the answer's uri. takePictureFile opens that path without following links, checks that
 * it is a regular file owned by this user, unlinks it and reads it through the still-open
 * descriptor. decode turns the bytes into one layout picture, and cutLayout uses PortalLayout to
 * cut it into one image per requested display. Errors along the way are thrown as AppError and
 * turned into a failed GrabResult in answerOf.
 */
#include "platform/portal/PortalScreenGrabber.h"

#include "core/AppError.h"
#include "platform/portal/PortalLayout.h"
#include "platform/portal/PortalRequest.h"

#include <QBuffer>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPointer>
#include <QScreen>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaquill {

namespace {

// The interface whose Screenshot method grab calls.
constexpr const char* screenshotInterface = "org.freedesktop.portal.Screenshot";

// Far above the layout of eight 8K displays as PNG, far below what would exhaust memory.
constexpr qint64 largestPictureFileBytes = qint64(1) << 30;
// Qt refuses to decode pictures above 256 MiB by default; a layout of several 4K displays at
// scale 2 is more than that.
constexpr int decodeLimitMegabytes = 4096;

QString systemError(int error)
{
    // Must be called right after the failing call, before anything else can change errno.
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes the descriptor on every exit from takePictureFile, throws included. Copying is deleted so
// that exactly one object closes it. A negative value, as from a failed open, is never closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor(descriptor) {}
    ~FileDescriptor()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return descriptor; }

private:
    int descriptor;
};

// Reads until size bytes or end of file, retrying after EINTR. If the file ends early, the result
// is truncated rather than failing; a read error throws.
QByteArray readAll(int descriptor, qint64 size, const QString& path)
{
    // The uninitialised tail past a short read is removed by the truncate below.
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::read(descriptor, bytes.data() + done, std::size_t(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw AppError(
                QStringLiteral("无法读取桌面门户送回的截图 %1：%2").arg(path, systemError(errno)));
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(qsizetype(done));
    return bytes;
}

// Decodes from memory; QImageReader detects the format from the bytes themselves.
QImage decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The limit is raised for this reader only, not for the whole process.
    reader.setAllocationLimit(decodeLimitMegabytes);
    QImage picture = reader.read();
    if (picture.isNull())
        throw AppError(QStringLiteral("桌面门户送回的截图无法解码：%1").arg(reader.errorString()));
    return picture;
}

// One display as it stood when the pictures were asked for.
struct Requested {
    // Becomes null if the QScreen is destroyed before the answer arrives, so GrabbedScreen never
    // receives a dangling pointer.
    QPointer<QScreen> screen;
    // The place is taken when the picture is requested; the picture is matched against it, not
    // against the screens as they stand when the answer comes.
    PortalLayout::Screen place;
};

PortalLayout::Screen placeOf(const QScreen* screen)
{
    return PortalLayout::Screen{screen->geometry(), screen->devicePixelRatio()};
}

// All or nothing: the first display that does not fit, or whose copy fails, discards the cuts
// already made.
GrabResult cutLayout(const QImage& picture, const std::vector<Requested>& wanted,
                     const std::vector<PortalLayout::Screen>& layout)
{
    std::vector<GrabbedScreen> grabbed;
    grabbed.reserve(wanted.size());
    for (const Requested& one : wanted) {
        const auto cut = PortalLayout::cutFor(one.place, layout, picture.size());
        if (!cut) {
            return GrabResult::failed(
                QStringLiteral("桌面门户送回的画面（%1×%2）与显示器的布局不符，请再试一次。")
                    .arg(picture.width())
                    .arg(picture.height()));
        }
        QImage image = PortalLayout::cutOut(picture, *cut);
        if (image.isNull())
            return GrabResult::failed(QStringLiteral("内存不足，无法保存屏幕画面。"));
        grabbed.push_back(GrabbedScreen{one.screen, std::move(image)});
    }
    return GrabResult::grabbed(std::move(grabbed));
}

GrabResult answerOf(uint code, const QVariantMap& results, const std::vector<Requested>& wanted,
                    const std::vector<PortalLayout::Screen>& layout)
{
    // Both cancelled (1) and ended (2) count as refused; any other non-zero code is a plain
    // failure that names the code.
    if (code == PortalRequest::cancelled || code == PortalRequest::ended)
        return GrabResult::refused();
    if (code != PortalRequest::success)
        return GrabResult::failed(QStringLiteral("桌面门户没有送回截图（回应 %1）。").arg(code));
    const QString uri = results.value(QStringLiteral("uri")).toString();
    if (uri.isEmpty())
        return GrabResult::failed(QStringLiteral("桌面门户没有说明截图存放在哪里。"));
    // takePictureFile removes the file before decoding starts, so a picture that cannot be decoded
    // is still gone.
    try {
        return cutLayout(decode(PortalScreenGrabber::takePictureFile(uri)), wanted, layout);
    } catch (const AppError& error) {
        return GrabResult::failed(error.message());
    }
}

} // namespace

PortalScreenGrabber::PortalScreenGrabber(QDBusConnection bus, int timeoutMs, QString service)
    : bus(std::move(bus)), timeoutMs(timeoutMs), service(std::move(service))
{
}

PortalScreenGrabber::~PortalScreenGrabber() = default;

void PortalScreenGrabber::grab(std::vector<QScreen*> screens, QObject* context, GrabCallback done)
{
    // Answered without a portal call.
    if (screens.empty()) {
        answer(context, std::move(done),
               GrabResult::failed(QStringLiteral("没有找到可截图的显示器。")));
        return;
    }
    // The picture covers every display, whichever of them were asked for.
    std::vector<PortalLayout::Screen> layout;
    // A requested screen missing from QGuiApplication::screens is added to the layout as well, so
    // its place lies inside the bounds that cutFor checks.
    for (const QScreen* screen : QGuiApplication::screens())
        layout.push_back(placeOf(screen));
    std::vector<Requested> wanted;
    for (QScreen* screen : screens) {
        wanted.push_back(Requested{screen, placeOf(screen)});
        if (!QGuiApplication::screens().contains(screen))
            layout.push_back(placeOf(screen));
    }

    QVariantMap options;
    // Non-interactive, so the portal shows no selection dialogue of its own.
    options.insert(QStringLiteral("interactive"), false);
    options.insert(QStringLiteral("modal"), false);
    // The empty string is the portal's parent_window argument. Requests are parented to requests
    // so that they die with the grabber.
    PortalRequest* request = PortalRequest::start(bus, service, QLatin1String(screenshotInterface),
                                                  QStringLiteral("Screenshot"), {QString()},
                                                  options, timeoutMs, &requests);

    // answer receives null if the context is destroyed while the portal is at work.
    const QPointer<QObject> requester(context);
    // Shared because onResponse and onFailure both capture it and std::function needs copyable
    // lambdas. PortalRequest calls only one of them, so the callback is moved out once.
    auto callback = std::make_shared<GrabCallback>(std::move(done));
    request->onResponse = [requester, callback, wanted, layout](uint code,
                                                                const QVariantMap& results) {
        // Read and removed even when nobody waits for it any more.
        GrabResult result = answerOf(code, results, wanted, layout);
        answer(requester.data(), std::move(*callback), std::move(result));
    };
    request->onFailure = [requester, callback](const QString& error) {
        answer(requester.data(), std::move(*callback),
               GrabResult::failed(QStringLiteral("无法通过桌面门户读取屏幕：") + error));
    };
    // Nobody is waiting any more; this only removes the file the late answer names.
    request->onLateResponse = [](uint, const QVariantMap& results) {
        const QString uri = results.value(QStringLiteral("uri")).toString();
        if (uri.isEmpty())
            return;
        try {
            takePictureFile(uri);
        } catch (const AppError&) {
            // Nothing of ours to remove, and nobody to tell.
        }
    };
}

void PortalScreenGrabber::prepare()
{
    // Any call to the name starts the portal; its reply is not needed.
    QDBusMessage ping = QDBusMessage::createMethodCall(service, QLatin1String(portalPath),
                                                       QStringLiteral("org.freedesktop.DBus.Peer"),
                                                       QStringLiteral("Ping"));
    // The reply is ignored; the call only has to reach the bus.
    bus.asyncCall(ping);
}

QByteArray PortalScreenGrabber::takePictureFile(const QString& uri)
{
    // StrictMode rejects a malformed URI instead of repairing it.
    const QUrl url(uri, QUrl::StrictMode);
    const bool localHost = url.host().isEmpty() ||
                           url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    if (!url.isValid() || !url.isLocalFile() || !localHost || !path.startsWith(QLatin1Char('/')))
        throw AppError(QStringLiteral("桌面门户送回的截图不是本机上的文件：%1").arg(uri));

    // The path converted into the file system's encoding for open and unlink.
    const QByteArray name = QFile::encodeName(path);
    // Not through a link, and never blocking on a pipe put in the picture's place.
    const FileDescriptor file(
        ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        throw AppError(
            QStringLiteral("无法打开桌面门户送回的截图 %1：%2").arg(path, systemError(errno)));
    // Checked through the descriptor, not the name, so the checks apply to the file actually
    // opened.
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw AppError(
            QStringLiteral("无法读取桌面门户送回的截图 %1：%2").arg(path, systemError(errno)));
    // Someone else's file at that name is not the portal's answer to us: left alone.
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        throw AppError(
            QStringLiteral("桌面门户送回的截图 %1 不是当前用户的普通文件，未读取。").arg(path));
    // Gone before anything else can happen to it; the open descriptor still reads it.
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        throw AppError(
            QStringLiteral("无法删除桌面门户送回的截图 %1：%2").arg(path, systemError(errno)));
    // The size check comes after the unlink, so an oversized file is removed as well.
    if (status.st_size > largestPictureFileBytes)
        throw AppError(QStringLiteral("桌面门户送回的截图 %1 太大（%2 字节），未读取。")
                           .arg(path)
                           .arg(status.st_size));
    return readAll(file.get(), status.st_size, path);
}

} // namespace lumaquill
