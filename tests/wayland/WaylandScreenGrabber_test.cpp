// The screen-copy grabber against a real compositor: runs as a native client inside a
// headless sway (tests/support/sway-session.sh) with two outputs, once at scale 1 and once at
// scale 2. Every picture is compared pixel for pixel with what grim, a separate screen-copy
// client, reads from the same output, while full-screen windows of this test show a pattern
// in which each pixel differs from its neighbours.

#include "tests/support/GrabAnswer.h"
#include "tests/support/ProcessMaps.h"

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandScreenGrabber.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace lumaquill;
using lumaquill::fixtures::goneRequesterIsAnswered;
using lumaquill::fixtures::grabAndWait;

namespace {

// Red and green from the device pixel's column and row, blue from their high bits and the
// screen: a picture taken at a wrong offset, scale or orientation does not match.
QRgb patternPixel(int x, int y, int index)
{
    return qRgb(x & 0xff, y & 0xff, ((x >> 8) & 0x0f) << 4 ^ ((y >> 8) & 0x0f) ^ index * 0x55);
}

// Whether a picture of a whole output shows the pattern: along the top (where the bar is,
// unless the window is full screen) and at the far corner.
bool showsPattern(const QImage& picture, int index)
{
    if (picture.isNull())
        return false;
    const int right = picture.width() - 1;
    const int bottom = picture.height() - 1;
    for (int x = 0; x < picture.width(); x += 37) {
        if (picture.pixel(x, 3) != patternPixel(x, 3, index))
            return false;
    }
    return picture.pixel(right, bottom) == patternPixel(right, bottom, index);
}

class PatternWindow : public QRasterWindow {
public:
    PatternWindow(QScreen* screen, int index) : index(index)
    {
        setScreen(screen);
        setGeometry(screen->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QSize pixels = (QSizeF(size()) * devicePixelRatio()).toSize();
        if (pattern.size() != pixels) {
            pattern = QImage(pixels, QImage::Format_RGB32);
            for (int y = 0; y < pixels.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(pattern.scanLine(y));
                for (int x = 0; x < pixels.width(); ++x)
                    line[x] = patternPixel(x, y, index);
            }
        }
        pattern.setDevicePixelRatio(devicePixelRatio());
        QPainter(this).drawImage(QPoint(0, 0), pattern);
    }

private:
    int index;
    QImage pattern;
};

// Runs a program of the desktop to its end; its standard output, or nullopt when it failed.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

void sway(const QString& command)
{
    ASSERT_TRUE(run(QStringLiteral("swaymsg"), {command}).has_value());
}

// grim's picture of one output.
QImage grimOutput(const QString& output)
{
    // PPM: no compression to wait for.
    const std::optional<QByteArray> picture =
        run(QStringLiteral("grim"), {QStringLiteral("-t"), QStringLiteral("ppm"),
                                     QStringLiteral("-o"), output, QStringLiteral("-")});
    if (!picture)
        return QImage();
    return QImage::fromData(*picture, "PPM").convertToFormat(QImage::Format_RGB32);
}

std::string firstDifference(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size())
        return "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) +
               ", expected " + std::to_string(expected.width()) + "x" +
               std::to_string(expected.height());
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                       QString::number(actual.pixel(x, y), 16).toStdString() + ", grim has " +
                       QString::number(expected.pixel(x, y), 16).toStdString();
        }
    }
    return std::string();
}

bool everyPixelOpaque(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 0xff)
                return false;
    }
    return true;
}

std::vector<QScreen*> allScreens()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return {screens.begin(), screens.end()};
}

class WaylandScreenGrabberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"))
            << "runs as a Wayland client inside tests/support/sway-session.sh";
        QString error;
        std::unique_ptr<WaylandConnection> opened = WaylandConnection::open(&error);
        ASSERT_NE(opened, nullptr) << error.toStdString();
        connection = std::move(opened);
        ASSERT_TRUE(WaylandScreenGrabber::offersScreenCopy(*connection));
        grabber = std::make_unique<WaylandScreenGrabber>(connection);
        showPatterns();
    }

    void TearDown() override { windows.clear(); }

    // A full-screen pattern window on every screen; returns once the desktop shows them
    // over the whole of every output, still: two grim pictures in a row alike.
    void showPatterns()
    {
        windows.clear();
        int index = 0;
        for (QScreen* screen : QGuiApplication::screens()) {
            windows.push_back(std::make_unique<PatternWindow>(screen, index++));
            windows.back()->showFullScreen();
        }
        for (const auto& window : windows)
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        waitUntilStill();
    }

    void waitUntilStill()
    {
        std::vector<QImage> before;
        const bool still = QTest::qWaitFor(
            [&] {
                std::vector<QImage> now;
                bool patterns = true;
                for (QScreen* screen : QGuiApplication::screens()) {
                    now.push_back(grimOutput(screen->name()));
                    patterns = patterns && showsPattern(now.back(), int(now.size()) - 1);
                }
                const bool same = now == before && !now.empty();
                before = std::move(now);
                return patterns && same;
            },
            20000);
        ASSERT_TRUE(still) << "the outputs did not come to show the pattern still";
    }

    // Grabs the screens and checks each picture against grim's. Qt 6.4 keeps a screen's
    // size when its output turns, so sizeFromQt is false for a turned output, whose size is
    // then grim's alone.
    void expectGrabsAsGrimSees(const std::vector<QScreen*>& screens, bool sizeFromQt = true)
    {
        const fixtures::GrabAnswer answer = grabAndWait(*grabber, screens);
        EXPECT_FALSE(answer.answeredInsideTheCall);
        ASSERT_TRUE(answer.result.has_value()) << "no answer";
        ASSERT_EQ(answer.result->status, GrabResult::Status::grabbed)
            << answer.result->error.toStdString();
        ASSERT_EQ(answer.result->screens.size(), screens.size());
        for (std::size_t index = 0; index < screens.size(); ++index) {
            const GrabbedScreen& grabbed = answer.result->screens[index];
            QScreen* screen = screens[index];
            EXPECT_EQ(grabbed.screen, screen);
            const QImage& image = grabbed.image;
            EXPECT_EQ(image.format(), QImage::Format_RGB32);
            EXPECT_EQ(image.devicePixelRatio(), 1.0);
            // Full pixels: the screen's size in points times its scale.
            if (sizeFromQt) {
                EXPECT_EQ(
                    image.size(),
                    (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize());
            }
            EXPECT_TRUE(everyPixelOpaque(image));
            const QImage reference = grimOutput(screen->name());
            EXPECT_EQ(firstDifference(image, reference), "") << screen->name().toStdString();
        }
    }

    std::shared_ptr<WaylandConnection> connection;
    std::unique_ptr<WaylandScreenGrabber> grabber;
    std::vector<std::unique_ptr<PatternWindow>> windows;
};

} // namespace

TEST_F(WaylandScreenGrabberTest, ReadsEveryOutputAtItsFullPixelSizeAsGrimDoes)
{
    ASSERT_GE(QGuiApplication::screens().size(), 2);
    expectGrabsAsGrimSees(allScreens());
    // Again through the buffers kept from the first time.
    expectGrabsAsGrimSees(allScreens());
}

// The grabber's buffers this process maps: one shared-memory file per output.
int mappedBuffers()
{
    return fixtures::mappingsNamed("lumaquill-screen-copy");
}

// Released once a capture has ended, the buffers go; a release while a grab is under way waits
// for nothing and spoils nothing. The next grab makes them again.
TEST_F(WaylandScreenGrabberTest, ReleasedBuffersAreGoneAndTheNextGrabReadsAsBefore)
{
    const std::vector<QScreen*> screens = allScreens();
    expectGrabsAsGrimSees(screens);
    EXPECT_EQ(mappedBuffers(), int(screens.size()));
    grabber->release();
    EXPECT_EQ(mappedBuffers(), 0);

    std::optional<GrabResult> answer;
    QObject requester;
    grabber->grab(screens, &requester,
                  [&answer](GrabResult result) { answer = std::move(result); });
    grabber->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
    ASSERT_EQ(answer->status, GrabResult::Status::grabbed) << answer->error.toStdString();
    for (std::size_t index = 0; index < screens.size(); ++index)
        EXPECT_EQ(firstDifference(answer->screens[index].image, grimOutput(screens[index]->name())),
                  "")
            << screens[index]->name().toStdString();
    EXPECT_EQ(mappedBuffers(), int(screens.size()));
    expectGrabsAsGrimSees(screens);
}

TEST_F(WaylandScreenGrabberTest, AnswersInTheOrderAsked)
{
    const std::vector<QScreen*> screens = allScreens();
    ASSERT_GE(screens.size(), 2u);
    expectGrabsAsGrimSees({screens[1], screens[0]});
    expectGrabsAsGrimSees({screens[1]});
}

TEST_F(WaylandScreenGrabberTest, GrabsAskedTogetherAreAnsweredOneAfterAnother)
{
    grabber->prepare();
    std::vector<std::optional<GrabResult>> answers(3);
    QObject requester;
    for (auto& answer : answers)
        grabber->grab(allScreens(), &requester,
                      [&answer](GrabResult result) { answer = std::move(result); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(answers.begin(), answers.end(),
                               [](const auto& answer) { return answer.has_value(); });
        },
        20000));
    const QImage reference = grimOutput(allScreens().front()->name());
    for (const auto& answer : answers) {
        ASSERT_EQ(answer->status, GrabResult::Status::grabbed) << answer->error.toStdString();
        EXPECT_EQ(firstDifference(answer->screens.front().image, reference), "");
    }
}

TEST_F(WaylandScreenGrabberTest, ARequesterThatIsGoneHearsNothingAndTheNextIsServed)
{
    EXPECT_FALSE(goneRequesterIsAnswered(*grabber, allScreens(), 1000));
    expectGrabsAsGrimSees(allScreens());
}

TEST_F(WaylandScreenGrabberTest, NoScreensIsAFailureWithAReason)
{
    const fixtures::GrabAnswer answer = grabAndWait(*grabber, {});
    ASSERT_TRUE(answer.result.has_value());
    EXPECT_FALSE(answer.answeredInsideTheCall);
    EXPECT_EQ(answer.result->status, GrabResult::Status::failed);
    EXPECT_EQ(answer.result->error, QStringLiteral("没有找到可截图的显示器。"));
}

// An output plugged in while the program runs: the grabber learns of it, possibly only after
// Qt, and gives it a buffer of its own. (This sway cannot unplug one.)
TEST_F(WaylandScreenGrabberTest, ReadsAnOutputPluggedInMeanwhile)
{
    const qsizetype before = QGuiApplication::screens().size();
    sway(QStringLiteral("create_output"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QGuiApplication::screens().size() == before + 1; }, 20000));
    showPatterns();
    expectGrabsAsGrimSees(allScreens());
}

namespace {

struct TransformCase {
    const char* name;
    const char* swayTransform;
};

class RotatedOutput : public WaylandScreenGrabberTest,
                      public ::testing::WithParamInterface<TransformCase> {
protected:
    void TearDown() override
    {
        if (!turned.isEmpty())
            sway(QStringLiteral("output %1 transform normal").arg(turned));
        WaylandScreenGrabberTest::TearDown();
    }

    QString turned;
};

} // namespace

TEST_P(RotatedOutput, IsReadTheWayItIsShown)
{
    turned = allScreens().back()->name();
    sway(QStringLiteral("output %1 transform %2").arg(turned, GetParam().swayTransform));
    showPatterns();
    expectGrabsAsGrimSees(allScreens(), false);
}

INSTANTIATE_TEST_SUITE_P(
    Transforms, RotatedOutput,
    // Both directions of a quarter turn, and a flip: the unit tests have every transform.
    ::testing::Values(TransformCase{"rotated90", "90"}, TransformCase{"rotated270", "270"},
                      TransformCase{"flipped90", "flipped-90"}),
    [](const ::testing::TestParamInfo<TransformCase>& info) {
        return std::string(info.param.name);
    });
