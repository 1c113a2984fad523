// Global keys through the GlobalShortcuts portal, against the interface put on a real
// (private) session bus: what is registered and how, the desktop's later decisions, presses,
// and letting go.

#include "platform/portal/PortalKeyGrabber.h"
#include "tests/support/GlobalShortcutsService.h"
#include "tests/support/PrivateBus.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace lumaquill;
using lumaquill::fixtures::GlobalShortcutsService;
using lumaquill::fixtures::PrivateBus;

namespace {

// grab() takes these codes, not key names: the registration test expects keyF1 to be offered as
// the trigger "F1", and keyA with command and shift as "CTRL+SHIFT+a", so code 0 becomes the
// lowercase letter and the command modifier becomes CTRL.
constexpr std::uint32_t keyF1 = 122;
constexpr std::uint32_t keyF2 = 120;
constexpr std::uint32_t keyA = 0;

// Each test gets a fresh private bus with the fake GlobalShortcuts service on it, so no state
// carries from one test to the next.
class PortalKeyGrabberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Where no bus can be started, the tests are skipped with the reason instead of failing.
        if (!bus.startProblem().isEmpty())
            GTEST_SKIP() << bus.startProblem().toStdString();
        // The fake lives on the service connection while the grabber uses the client connection,
        // so every call and signal really crosses the bus.
        service = std::make_unique<GlobalShortcutsService>(bus.service());
        // SubPath lets the one object also answer the session and request paths made below
        // portalPath, not only portalPath itself.
        ASSERT_TRUE(bus.service().registerVirtualObject(
            QLatin1String(portalPath), service.get(),
            QDBusConnection::VirtualObjectRegisterOption::SubPath));
        ASSERT_TRUE(bus.service().registerService(QLatin1String(portalService)));
    }

    std::unique_ptr<PortalKeyGrabber> makeGrabber()
    {
        // describe() must come before grab(): it ties ids 1 and 2 to the names and descriptions
        // that the fake later finds in the registered shortcuts.
        auto grabber = std::make_unique<PortalKeyGrabber>(bus.client(), 10000);
        grabber->describe(1, QStringLiteral("capture"), QStringLiteral("Lumaquill：开始截图"));
        grabber->describe(2, QStringLiteral("pin"), QStringLiteral("Lumaquill：贴图"));
        // The map holds the latest answer per id, with an empty string meaning accepted; a later
        // answer for the same id overwrites the earlier one, which the settings-change test relies
        // on. It sits behind a pointer so the lambda can capture an address that stays the same.
        answers = std::make_unique<std::map<int, QString>>();
        QObject::connect(grabber.get(), &GlobalKeyGrabber::answered,
                         [answers = answers.get()](int id, const QString& refusal) {
                             (*answers)[id] = refusal;
                         });
        return grabber;
    }

    // Waits until both keys have a decision.
    bool bothAnswered()
    {
        // qWaitFor runs the event loop, so D-Bus replies and signals get handled while it waits.
        // It gives up after 10 s, and it counts distinct ids, so two answers for one key do not
        // satisfy it.
        return QTest::qWaitFor([this] { return answers->size() == 2; }, 10000);
    }

    PrivateBus bus;
    std::unique_ptr<GlobalShortcutsService> service;
    std::unique_ptr<std::map<int, QString>> answers;
};

struct StyleCase {
    const char* name;
    GlobalShortcutsService::Style style;
    int bindCalls;
};

void PrintTo(const StyleCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class DesktopStyle : public PortalKeyGrabberTest,
                     public ::testing::WithParamInterface<StyleCase> {};

// grab() returns 0 at once; the desktop's decision comes later through answered. Two grab() calls
// before the event loop runs lead to a single CreateSession carrying both keys.
TEST_P(DesktopStyle, RegistersTheNamedKeysAsPreferredTriggersAndHearsThemHeld)
{
    service->style = GetParam().style;
    auto grabber = makeGrabber();

    EXPECT_EQ(grabber->grab(1, keyF1, 0), 0);
    EXPECT_EQ(grabber->grab(2, keyA, Shortcut::command | Shortcut::shift), 0);
    ASSERT_TRUE(bothAnswered());

    EXPECT_EQ((*answers)[1], QString());
    EXPECT_EQ((*answers)[2], QString());
    EXPECT_EQ(service->createCalls, 1);
    // atCreation puts the shortcuts into CreateSession's options and BindShortcuts is never
    // called, while throughBind sends both keys in exactly one BindShortcuts call.
    EXPECT_EQ(service->bindCalls, GetParam().bindCalls);
    ASSERT_EQ(service->lastShortcuts.size(), 2);
    const auto& first = service->lastShortcuts[0];
    EXPECT_EQ(first.name, QStringLiteral("capture"));
    EXPECT_EQ(first.properties.value("description").toString(),
              QStringLiteral("Lumaquill：开始截图"));
    EXPECT_EQ(first.properties.value("preferred_trigger").toString(), QStringLiteral("F1"));
    EXPECT_EQ(service->lastShortcuts[1].properties.value("preferred_trigger").toString(),
              QStringLiteral("CTRL+SHIFT+a"));
}

INSTANTIATE_TEST_SUITE_P(
    BothWays, DesktopStyle,
    ::testing::Values(
        // Bound from CreateSession's options: BindShortcuts would open the desktop's settings.
        StyleCase{"atCreation", GlobalShortcutsService::Style::atCreation, 0},
        StyleCase{"throughBind", GlobalShortcutsService::Style::throughBind, 1}),
    [](const ::testing::TestParamInfo<StyleCase>& info) { return std::string(info.param.name); });

// boundInstead is what the fake reports as bound for "capture", and refusal is the text expected
// for key 1, where empty means accepted.
struct DecisionCase {
    const char* name;
    const char* boundInstead;
    const char* refusal;
};

void PrintTo(const DecisionCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class DesktopDecision : public PortalKeyGrabberTest,
                        public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(DesktopDecision, IsReportedForTheKeyItConcerns)
{
    // An empty boundInstead still adds an entry, which the fake treats as binding nothing for the
    // key.
    service->bindInstead[QStringLiteral("capture")] = QString::fromUtf8(GetParam().boundInstead);
    auto grabber = makeGrabber();

    grabber->grab(1, keyF1, 0);
    grabber->grab(2, keyF2, 0);
    ASSERT_TRUE(bothAnswered());

    EXPECT_EQ((*answers)[1].toStdString(), GetParam().refusal);
    // Key 2 is untouched, so its empty answer shows that a decision about one key never spreads to
    // another.
    EXPECT_EQ((*answers)[2], QString());
}

INSTANTIATE_TEST_SUITE_P(Decisions, DesktopDecision,
                         ::testing::Values(
                             // The same keys in the desktop's own words.
                             DecisionCase{"sameKeysOtherWords", "F1", ""},
                             // Taken by another application: the desktop binds nothing.
                             DecisionCase{"nothingBound", "", "桌面没有为它分配按键"},
                             // The user's earlier choice in the desktop's settings wins.
                             DecisionCase{"otherKeysBound", "Meta+F9", "桌面改用 Meta+F9"}),
                         [](const ::testing::TestParamInfo<DecisionCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PortalKeyGrabberTest, ACancelledRegistrationRefusesEveryKey)
{
    // A cancelled CreateSession refuses both keys with the same text.
    service->createCode = PortalRequest::cancelled;
    auto grabber = makeGrabber();

    grabber->grab(1, keyF1, 0);
    grabber->grab(2, keyF2, 0);
    ASSERT_TRUE(bothAnswered());

    EXPECT_EQ((*answers)[1], QStringLiteral("快捷键的登记被取消"));
    EXPECT_EQ((*answers)[2], QStringLiteral("快捷键的登记被取消"));
    // Not asked again and again on its own.
    QTest::qWait(200);
    // Even after an idle wait, there is still only one CreateSession, so the grabber does not
    // retry by itself.
    EXPECT_EQ(service->createCalls, 1);
}

TEST_F(PortalKeyGrabberTest, WithoutTheInterfaceEveryKeyIsRefusedWithTheWayAround)
{
    // Without the interface, CreateSession is never called, and each refusal names the command
    // line to use instead.
    service->exported = false;
    auto grabber = makeGrabber();

    grabber->grab(1, keyF1, 0);
    grabber->grab(2, keyF2, 0);
    ASSERT_TRUE(bothAnswered());

    EXPECT_TRUE((*answers)[1].contains(QStringLiteral("lumaquill --capture")))
        << (*answers)[1].toStdString();
    EXPECT_EQ(service->createCalls, 0);
}

// A press is matched by session path as well as by shortcut name, so the same name on another
// session's path is dropped.
TEST_F(PortalKeyGrabberTest, APressInTheSessionReachesItsKeyOnly)
{
    auto grabber = makeGrabber();
    QSignalSpy activated(grabber.get(), &GlobalKeyGrabber::activated);
    grabber->grab(1, keyF1, 0);
    grabber->grab(2, keyF2, 0);
    ASSERT_TRUE(bothAnswered());

    // Another application's session with a shortcut of the same name.
    service->activate(QStringLiteral("capture"),
                      QStringLiteral("/org/freedesktop/portal/desktop/session/1_99/other"));
    service->activate(QStringLiteral("pin"), service->sessionPath);

    // The extra 100 ms gives a wrongly delivered second press time to arrive before the count is
    // checked.
    ASSERT_TRUE(activated.wait(10000));
    QTest::qWait(100);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 2);
}

TEST_F(PortalKeyGrabberTest, ReleasingEveryKeyClosesTheSessionSoTheirPressesReachWindowsAgain)
{
    auto grabber = makeGrabber();
    grabber->grab(1, keyF1, 0);
    grabber->grab(2, keyF2, 0);
    ASSERT_TRUE(bothAnswered());
    // Taken while the session is still open, to compare with the session the fake sees closed.
    const QString session = service->sessionPath;

    grabber->ungrab(1);
    grabber->ungrab(2);

    // Once no key is grabbed, the grabber closes its session, and the fake records that Close in
    // closedSessions.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !service->closedSessions.empty(); }, 10000));
    EXPECT_EQ(service->closedSessions.front(), session);
}

// A grab followed by an ungrab before the event loop runs cancels the pending registration, so no
// CreateSession is sent and no answer is given.
TEST_F(PortalKeyGrabberTest, ATakeAndReleaseWithinOneTurnNeverReachesTheDesktop)
{
    auto grabber = makeGrabber();

    // The settings window's trial registration, let go at once while the window stays open.
    grabber->grab(1, keyF1, 0);
    grabber->grab(2, keyF2, 0);
    grabber->ungrab(1);
    grabber->ungrab(2);
    QTest::qWait(300);

    EXPECT_EQ(service->createCalls, 0);
    EXPECT_TRUE(answers->empty());
}

TEST_F(PortalKeyGrabberTest, TheSameKeysAskedForAgainKeepTheSessionAndItsDecisions)
{
    // An empty entry makes the fake bind nothing for "pin", and the same refusal must come back in
    // the second round.
    service->bindInstead[QStringLiteral("pin")] = QString();
    auto grabber = makeGrabber();
    grabber->grab(1, keyF1, 0);
    grabber->grab(2, keyF2, 0);
    ASSERT_TRUE(bothAnswered());
    // Cleared so that bothAnswered waits for fresh answers from the second round.
    answers->clear();

    // What a hot key registration does when asked twice in a row.
    grabber->ungrab(1);
    grabber->ungrab(2);
    grabber->grab(1, keyF1, 0);
    grabber->grab(2, keyF2, 0);
    ASSERT_TRUE(bothAnswered());

    // Ungrabbing and grabbing again within one turn keeps the first session, and its stored
    // decisions are reported again.
    EXPECT_EQ(service->createCalls, 1);
    EXPECT_EQ((*answers)[2], QStringLiteral("桌面没有为它分配按键"));
}

TEST_F(PortalKeyGrabberTest, AChangeInTheDesktopsSettingsIsReportedAsItHappens)
{
    auto grabber = makeGrabber();
    grabber->grab(1, keyF1, 0);
    grabber->grab(2, keyF2, 0);
    ASSERT_TRUE(bothAnswered());
    ASSERT_EQ((*answers)[1], QString());

    service->bindInstead[QStringLiteral("capture")] = QStringLiteral("Ctrl+Alt+S");
    // After the fake announces the change, the grabber reports key 1's new binding as a refusal,
    // replacing its earlier empty answer.
    service->announceChange();

    ASSERT_TRUE(QTest::qWaitFor([this] { return !(*answers)[1].isEmpty(); }, 10000));
    EXPECT_EQ((*answers)[1], QStringLiteral("桌面改用 Ctrl+Alt+S"));
}

} // namespace
