#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace lumaquill {

// Reads the text in a picture on a worker thread, one picture at a time. The worker holds its
// own picture and stop flag, so the job (and the editor that owns it) may go while it runs.
class TextRecognitionJob : public QObject {
    Q_OBJECT

public:
    explicit TextRecognitionJob(QObject* parent = nullptr);
    // A recognition still running finishes on its own; what it finds goes nowhere.
    ~TextRecognitionJob() override;

    // Starts reading pixels; false, and nothing started, while a recognition runs or after one
    // was stopped.
    bool start(const QImage& pixels);
    // Tells the worker to stop; its result is never reported.
    void stop();
    // From start until finished is emitted, and for good once stopped.
    bool isRunning() const { return stopFlag != nullptr; }

signals:
    // The text found (empty when none), or why reading failed.
    void finished(const QString& text, const QString& failure);

private:
    // Setting the flag it points to tells the worker to stop.
    std::shared_ptr<std::atomic_bool> stopFlag;
};

} // namespace lumaquill
