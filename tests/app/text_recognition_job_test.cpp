// The text-recognition job: it reads a picture on a worker thread and reports once, one picture
// at a time; a stopped job reports nothing.

#include "app/TextRecognitionJob.h"
#include "tests/support/RenderedText.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaquill::testing {
namespace {

// A light picture with one line of text on it.
QImage pictureWithText()
{
    // A fixed near-white background with dark rendered text placed at 30, 30.
    QImage picture(QSize(700, 120), QImage::Format_RGB32);
    picture.fill(QColor(250, 250, 250));
    QPainter painter(&picture);
    painter.drawImage(30, 30,
                      fixtures::renderedText({QStringLiteral("Screenshots are saved as PNG files")},
                                             fixtures::chineseFace, 22));
    return picture;
}

// Long enough for any worker to have finished.
constexpr int patience = 120000;

// The finished signal carries the text read first and a second string, which stays empty on each
// success checked here.
TEST(TextRecognitionJob, ReportsTheTextFoundOnceAndIsFreeAgain)
{
    TextRecognitionJob job;
    QSignalSpy finished(&job, &TextRecognitionJob::finished);

    // start returns true when the job accepted the picture and is running from then until it
    // reports.
    ASSERT_TRUE(job.start(pictureWithText()));
    EXPECT_TRUE(job.isRunning());
    ASSERT_TRUE(finished.wait(patience));

    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished[0][0].toString().contains(QStringLiteral("PNG")))
        << finished[0][0].toString().toStdString();
    EXPECT_TRUE(finished[0][1].toString().isEmpty());
    EXPECT_FALSE(job.isRunning());
}

TEST(TextRecognitionJob, AnEmptyPictureReportsNoText)
{
    QImage empty(QSize(300, 100), QImage::Format_RGB32);
    empty.fill(Qt::white);
    TextRecognitionJob job;
    QSignalSpy finished(&job, &TextRecognitionJob::finished);

    ASSERT_TRUE(job.start(empty));
    ASSERT_TRUE(finished.wait(patience));

    EXPECT_TRUE(finished[0][0].toString().trimmed().isEmpty());
    EXPECT_TRUE(finished[0][1].toString().isEmpty());
}

// The second start is refused while the first picture is read; the extra 200 ms wait gives a stray
// second report time to arrive.
TEST(TextRecognitionJob, ASecondPictureWhileOneIsReadIsRefused)
{
    TextRecognitionJob job;
    QSignalSpy finished(&job, &TextRecognitionJob::finished);

    ASSERT_TRUE(job.start(pictureWithText()));
    EXPECT_FALSE(job.start(pictureWithText()));
    ASSERT_TRUE(finished.wait(patience));
    QTest::qWait(200);

    EXPECT_EQ(finished.size(), 1);
}

// After stop nothing is reported within three seconds, isRunning still answers true, and a new
// start is refused.
TEST(TextRecognitionJob, AStoppedJobNeverReportsAndTakesNoOtherPicture)
{
    TextRecognitionJob job;
    QSignalSpy finished(&job, &TextRecognitionJob::finished);
    ASSERT_TRUE(job.start(pictureWithText()));

    job.stop();

    EXPECT_FALSE(finished.wait(3000));
    EXPECT_TRUE(job.isRunning()) << "the editor that stopped it is closing";
    EXPECT_FALSE(job.start(pictureWithText()));
}

} // namespace
} // namespace lumaquill::testing
