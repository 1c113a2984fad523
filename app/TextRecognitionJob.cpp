/*
 * Runs recognition on a pool thread through QtConcurrent, and a QFutureWatcher carries the result
 * back to this object's thread, where finished is emitted unless stop was called. The stop flag is
 * shared by the worker and the watcher's handler and also marks the job as running; it is cleared
 * only when a result is reported.
 */
#include "app/TextRecognitionJob.h"

#include "core/AppError.h"
#include "core/TextRecognizer.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace lumaquill {

namespace {

struct Recognition {
    QString text;
    QString failure;
};

} // namespace

TextRecognitionJob::TextRecognitionJob(QObject* parent) : QObject(parent) {}

TextRecognitionJob::~TextRecognitionJob()
{
    stop();
}

bool TextRecognitionJob::start(const QImage& pixels)
{
    if (stopFlag)
        return false;
    // The worker and the handler each hold a copy, so the flag outlives the job.
    auto stop = std::make_shared<std::atomic_bool>(false);
    stopFlag = stop;
    auto* watcher = new QFutureWatcher<Recognition>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, stop] {
        watcher->deleteLater();
        // A stopped job drops the result and keeps stopFlag set, so start keeps refusing.
        if (*stop)
            return;
        const Recognition result = watcher->result();
        stopFlag.reset();
        emit finished(result.text, result.failure);
    });
    watcher->setFuture(QtConcurrent::run([pixels, stop] {
        Recognition result;
        try {
            result.text = TextRecognizer::recognise(pixels, stop.get());
        } catch (const std::exception& error) {
            result.failure = describe(error);
        } catch (...) {
            // Throws of other types also become a failure message instead of escaping the worker.
            result.failure = QStringLiteral("未知错误。");
        }
        return result;
    }));
    return true;
}

void TextRecognitionJob::stop()
{
    if (stopFlag)
        *stopFlag = true;
}

} // namespace lumaquill
