#include "platform/DesktopOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace lumaquill {

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
// xdg-open's status when it found no program for the file.
constexpr int xdgOpenNoProgram = 3;
// The end of what xdg-open printed is enough to say why it failed.
constexpr qsizetype outputKept = 4096;

QString uriOf(const QString& path)
{
    return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
}

// The last line that says something.
QString lastLineOf(const QByteArray& output)
{
    const QStringList lines = QString::fromLocal8Bit(output).split(u'\n', Qt::SkipEmptyParts);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->trimmed().isEmpty())
            return line->trimmed();
    }
    return {};
}

} // namespace

DesktopOpener::DesktopOpener(QObject* parent) : DesktopOpener(QDBusConnection::sessionBus(), parent)
{
}

DesktopOpener::DesktopOpener(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus(bus)
{
}

void DesktopOpener::open(Target target, const QString& path,
                         std::function<void(const Failure&)> onFailure)
{
    // Absolute, so that no path is ever taken for one of xdg-open's options.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (target == Target::file)
        runXdgOpen(absolute, std::move(onFailure));
    else
        askFileManager(target, absolute, std::move(onFailure));
}

void DesktopOpener::askFileManager(Target target, const QString& path,
                                   std::function<void(const Failure&)> onFailure)
{
    const QString folder = target == Target::folder ? path : QFileInfo(path).absolutePath();
    if (!bus.isConnected()) {
        runXdgOpen(folder, std::move(onFailure));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        fileManagerService, fileManagerPath, fileManagerService,
        target == Target::folder ? QStringLiteral("ShowFolders") : QStringLiteral("ShowItems"));
    // No startup id: the file manager's window takes the focus as the desktop sees fit.
    call << QStringList{uriOf(path)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, fileManagerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, folder, onFailure = std::move(onFailure)]() mutable {
                watcher->deleteLater();
                // No file manager on the bus, or one that failed or did not answer in time.
                if (watcher->isError())
                    runXdgOpen(folder, std::move(onFailure));
            });
}

void DesktopOpener::runXdgOpen(const QString& path, std::function<void(const Failure&)> onFailure)
{
    // Without a parent: where xdg-open runs the program itself (no desktop environment), that
    // program stays in its process and must outlive Lumaquill rather than be killed at its end.
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    auto output = std::make_shared<QByteArray>();
    auto report = [self = QPointer<DesktopOpener>(this),
                   onFailure = std::move(onFailure)](const Failure& failure) {
        if (self && onFailure)
            onFailure(failure);
    };
    connect(process, &QProcess::readyRead, process, [process, output] {
        *output += process->readAll();
        if (output->size() > outputKept)
            output->remove(0, output->size() - outputKept);
    });
    connect(process, &QProcess::errorOccurred, process,
            [process, report](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                process->deleteLater();
                report(Failure{true, process->errorString()});
            });
    connect(process, &QProcess::finished, process,
            [process, output, report](int status, QProcess::ExitStatus exit) {
                process->deleteLater();
                *output += process->readAll();
                if (exit == QProcess::NormalExit && status == 0)
                    return;
                if (exit == QProcess::NormalExit && status == xdgOpenNoProgram) {
                    report(Failure{true, lastLineOf(*output)});
                    return;
                }
                QString reason = lastLineOf(*output);
                if (reason.isEmpty())
                    reason = exit == QProcess::CrashExit
                                 ? QStringLiteral("xdg-open 意外结束")
                                 : QStringLiteral("xdg-open 结束状态 %1").arg(status);
                report(Failure{false, reason});
            });
    process->start(QStringLiteral("xdg-open"), {path});
}

} // namespace lumaquill
