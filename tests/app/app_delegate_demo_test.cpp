// Demonstration mode: the prepared picture and the editor over it.

#include "shell_fixture.h"

#include "app/CaptureCanvas.h"
#include "app/DemoPicture.h"
#include "app/StatusMenu.h"

#include <QAction>
#include <QDir>
#include <QMenu>

using namespace lumaquill;
using namespace lumaquill::testing_support;

namespace {

// Checks each of x, y, width and height on its own within 1e-9, so a failure names the component
// that drifted from values such as 259.2 that come out of floating-point products.
void expectRectNear(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

// Each colour channel may be off by one step, which absorbs rounding when the picture is drawn;
// alpha is not compared.
bool isNear(QColor color, QColor expected)
{
    return qAbs(color.red() - expected.red()) <= 1 && qAbs(color.green() - expected.green()) <= 1 &&
           qAbs(color.blue() - expected.blue()) <= 1;
}

// The ground colour the demonstration picture is filled with, as the pixel checks below expect.
const QColor lavender(240, 237, 250);

class DemoMode : public ShellTest {};

} // namespace

TEST(DemoPicture, OnA1440By900ScreenTheCardAndTheSelectionHaveTheirPlaces)
{
    // The card is 0.18 of the width in from the left and 0.25 of the height down, sized 0.64 ×
    // 0.5: 259.2 = 0.18 × 1440 and 921.6 = 0.64 × 1440. The selection grows the card by 12 points
    // on every side: 259.2 − 12 = 247.2 and 921.6 + 24 = 945.6.
    expectRectNear(DemoPicture::cardRect(QSizeF(1440, 900)), QRectF(259.2, 225, 921.6, 450));
    expectRectNear(DemoPicture::presetSelection(QSizeF(1440, 900)), QRectF(247.2, 213, 945.6, 474));
}

TEST(DemoPicture, TheSelectionIsClippedToATinyPicture)
{
    // 0.18 × 40 = 7.2 < 12: the grown card would leave the picture on every side.
    const QRectF selection = DemoPicture::presetSelection(QSizeF(40, 30));
    // On a 40 × 30 picture the card's left is 7.2 and its top 7.5, so the grown box starts at −4.8
    // and −4.5 and overruns on every side; clipping leaves exactly the whole picture.
    EXPECT_EQ(selection, QRectF(0, 0, 40, 30));
}

TEST(DemoPicture, DrawsTheGroundTheCardAndTheLogoAtTheGivenPixelDensity)
{
    // A pixel density of 2 doubles each dimension in pixels: 1440 × 2 = 2880 and 900 × 2 = 1800.
    const QImage picture = DemoPicture::draw(QSizeF(1440, 900), 2);
    ASSERT_EQ(picture.size(), QSize(2880, 1800));
    EXPECT_TRUE(isNear(picture.pixelColor(10, 10), lavender));
    // The card's corner is rounded: its very corner pixel is still ground.
    const QRectF card = DemoPicture::cardRect(QSizeF(1440, 900));
    // At density 2 the card's left edge lands at pixel 518 and its top at 450, so (519, 451) is
    // just inside the card's box but outside its rounded corner.
    EXPECT_TRUE(isNear(picture.pixelColor(qRound(card.left() * 2) + 1, 225 * 2 + 1), lavender));
    // A point 30 units in from the card's left and 30 down (60 pixels at density 2) lies in the
    // card's flat interior, which is white.
    EXPECT_TRUE(isNear(picture.pixelColor(qRound((card.left() + 30) * 2), 225 * 2 + 60),
                       QColor(Qt::white)));
    // The logo's square: (card right − 220, card bottom + 28), 160 × 160 in y-up points.
    const QPointF logoMiddle(card.right() - 220 + 80, 900 - (card.top() + 28 + 80));
    // Something other than the card's white must be drawn at the middle of the logo's square.
    EXPECT_FALSE(isNear(picture.pixelColor((logoMiddle * 2).toPoint()), QColor(Qt::white)));
}

TEST(DemoPicture, TheHeadlineIsDrawnAboveTheSubtitleInsideTheCard)
{
    const QImage picture = DemoPicture::draw(QSizeF(1440, 900), 1);
    const QRectF card = DemoPicture::cardRect(QSizeF(1440, 900));
    // Counts the rows in [top, bottom) that hold at least one dark pixel (grey below 120) in a
    // band 40 to 500 points right of the card's left edge. The break makes each row count once,
    // however much ink it holds.
    auto darkRowsBetween = [&](int top, int bottom) {
        int rows = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = qRound(card.left()) + 40; x < qRound(card.left()) + 500; ++x) {
                if (qGray(picture.pixel(x, y)) < 120) {
                    ++rows;
                    break;
                }
            }
        }
        return rows;
    };
    // Headline: its lines' box ends 110 points below the card's top (y-up), that is at
    // 225 + 110 from the picture's top. Subtitle: ends 30 points below the middle.
    EXPECT_GT(darkRowsBetween(225 + 110 - 50, 225 + 110), 10);
    // 450 is the picture's middle (900 / 2), so this window covers the 30 rows the subtitle's box
    // ends in.
    EXPECT_GT(darkRowsBetween(450, 450 + 30), 5);
    // The rows just under the card's top edge must hold no ink, which places the headline lower
    // down rather than pressed against the edge.
    EXPECT_EQ(darkRowsBetween(226, 225 + 40), 0);
}

TEST_F(DemoMode, TheMenuCaptureOpensTheDemonstrationOnceAndAgainAfterItClosed)
{
    // A demonstration opens its single editor window at launch, without --capture.
    AppDelegate& delegate = launch({QStringLiteral("--demo")});
    ASSERT_EQ(delegate.captureSession().windows().size(), 1u);
    CaptureWindow* first = delegate.captureSession().windows().front();
    // A capture request while the demonstration's window is open leaves that same single window
    // and adds none.
    delegate.startCapture(false);
    EXPECT_EQ(delegate.captureSession().windows(), std::vector<CaptureWindow*>{first});

    first->canvas()->onCancel();
    EXPECT_TRUE(delegate.captureSession().windows().empty());
    // Closing the demonstration does not turn the global keys on: the demonstration holds none at
    // any point.
    EXPECT_TRUE(delegate.hotKeyManager().registered().empty());
    // Once the window is gone a capture opens the demonstration again, with its preset selection
    // in place.
    delegate.startCapture(true);
    ASSERT_EQ(delegate.captureSession().windows().size(), 1u);
    EXPECT_FALSE(delegate.captureSession().windows().front()->canvas()->selection().isEmpty());
}

TEST_F(DemoMode, SavingFromTheDemonstrationWritesIntoTheProfilesShotFolder)
{
    writeCompletedSettings();
    AppDelegate& delegate = launch({QStringLiteral("--demo")});
    delegate.captureSession().windows().front()->canvas()->finish(CaptureAction::save);
    // launch() gives the demonstration profile() as its profile, so shots go into that profile's
    // subfolder and not into the completed settings' shots() folder.
    const QDir demoShots(profile() + QStringLiteral("/截图"));
    EXPECT_EQ(demoShots.entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(QDir(shots()).entryList(QDir::Files).isEmpty());
}

TEST_F(DemoMode, TheTrayMenuNamesNoKeysSinceTheDemonstrationHoldsNone)
{
    AppDelegate& delegate = launch({QStringLiteral("--demo")});
    // Emitting aboutToShow makes the menu rebuild its items, as a real opening would, before they
    // are read.
    emit delegate.statusMenu().menu()->aboutToShow();
    const QList<QAction*> items = delegate.statusMenu().menu()->actions();
    ASSERT_GE(items.size(), 3);
    // Unlike a normal run, the first three items carry no key label.
    EXPECT_EQ(items.at(0)->text(), QStringLiteral("截图"));
    EXPECT_EQ(items.at(1)->text(), QStringLiteral("贴图"));
    EXPECT_EQ(items.at(2)->text(), QStringLiteral("隐藏 / 显示贴图"));
}

TEST_F(DemoMode, TheThrowAwayFolderGoesWithTheDemonstrationAndWhatWasSavedInIt)
{
    const QString temporaryFolder = temporary.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporaryFolder));
    // The previous TMPDIR is saved, and whether it was set at all, so that the environment can be
    // put back exactly as it was.
    const QByteArray savedTmpdir = qgetenv("TMPDIR");
    const bool tmpdirWasSet = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("TMPDIR", temporaryFolder.toUtf8());
    // The delegate is built here with no --profile, unlike launch(), so that the command line
    // generates the throw-away folder under the redirected TMPDIR.
    delegates.push_back(std::make_unique<AppDelegate>(
        CommandLine::parse(QStringList{QStringLiteral("lumaquill"), QStringLiteral("--demo")})));
    launchStatus = delegates.back()->applicationDidFinishLaunching();
    // TMPDIR is restored before the first assertion, so a failed ASSERT cannot leave it pointing
    // at this test's folder.
    if (tmpdirWasSet)
        qputenv("TMPDIR", savedTmpdir);
    else
        qunsetenv("TMPDIR");
    ASSERT_FALSE(launchStatus.has_value());
    delegates.back()->captureSession().windows().front()->canvas()->finish(CaptureAction::save);

    const QStringList made =
        QDir(temporaryFolder).entryList({QStringLiteral("Lumaquill-demo-*")}, QDir::Dirs);
    // Exactly one generated folder must exist, now holding the shot that was saved.
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(QDir(temporaryFolder + QStringLiteral("/") + made.front() + QStringLiteral("/截图"))
                  .entryList(QDir::Files)
                  .size(),
              1);

    // Destroying the delegate removes the generated folder together with the saved shot, leaving
    // the temporary folder empty.
    delegates.clear();
    EXPECT_TRUE(QDir(temporaryFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(DemoMode, AFolderNamedWithProfileStaysAfterTheDemonstration)
{
    AppDelegate& delegate = launch({QStringLiteral("--demo")});
    delegate.captureSession().windows().front()->canvas()->finish(CaptureAction::save);
    // With a profile named on the command line, destroying the delegate leaves the folder and its
    // shot in place.
    delegates.clear();
    EXPECT_EQ(QDir(profile() + QStringLiteral("/截图")).entryList(QDir::Files).size(), 1);
}
