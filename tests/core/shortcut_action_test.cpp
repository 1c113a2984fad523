/*
 * Checks the ShortcutAction enumeration against one table of expected rows. Each action's raw
 * value and title must round-trip, and lookup by raw value must be exact. allShortcutActions must
 * follow the table's order, and the three scene lists (globalActions, editorActions,
 * pinWindowActions) must hold fixed members in a fixed order. actionTable serves both as the
 * expected strings and as the reference order, so a new action needs a row here at its declaration
 * position.
 */
#include "core/ShortcutAction.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>

using namespace lumaquill;

namespace {

// One expected row: the enumerator, its stored raw value and its displayed title, both UTF-8
// literals converted with QString::fromUtf8 before comparison.
struct ActionRow {
    ShortcutAction action;
    const char* raw;
    const char* title;
};

// Row order matters: the order test compares allShortcutActions index by index against this array,
// so rows must stay in declaration order.
const ActionRow actionTable[] = {
    {ShortcutAction::capture, "capture", "开始截图（全局）"},
    {ShortcutAction::quickCapture, "quickCapture", "框选即复制（全局）"},
    {ShortcutAction::pin, "pin", "贴图（全局）"},
    {ShortcutAction::togglePins, "togglePins", "显隐贴图（全局）"},
    {ShortcutAction::copy, "copy", "完成并复制"},
    {ShortcutAction::save, "save", "保存截图"},
    {ShortcutAction::cancel, "cancel", "取消 / 删除贴图"},
    {ShortcutAction::undo, "undo", "撤销标注"},
    {ShortcutAction::redo, "redo", "重做标注"},
    {ShortcutAction::resetZoom, "resetZoom", "贴图原始大小"},
};

// Linear membership check over a scene's fixed-size array; the template size lets it take any of
// the three scene lists.
template <std::size_t count>
bool contains(const std::array<ShortcutAction, count>& list, ShortcutAction action)
{
    return std::find(list.begin(), list.end(), action) != list.end();
}

} // namespace

TEST(ShortcutAction, EachActionHasItsRawValueAndTitleAndIsFoundByItsRawValue)
{
    for (const ActionRow& row : actionTable) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(row.action), QString::fromUtf8(row.raw));
        EXPECT_EQ(title(row.action), QString::fromUtf8(row.title));
        // Round trip: the raw value must map back to the very same enumerator.
        EXPECT_EQ(shortcutActionFromRawValue(QString::fromUtf8(row.raw)), row.action);
    }
}

TEST(ShortcutAction, TitlesUseFullWidthParenthesesAndASpacedSlash)
{
    EXPECT_TRUE(title(ShortcutAction::capture).contains(QChar(0xFF08)));
    EXPECT_TRUE(title(ShortcutAction::capture).endsWith(QChar(0xFF09)));
    EXPECT_FALSE(title(ShortcutAction::capture).contains(QLatin1Char('(')));
    EXPECT_TRUE(title(ShortcutAction::cancel).contains(QStringLiteral(" / ")));
}

TEST(ShortcutAction, RawValuesAreMatchedExactlyWithoutFoldingCaseOrTrimming)
{
    // Each string differs from a valid raw value only by case, surrounding spaces, spelling or
    // emptiness, so every lookup must return nullopt.
    for (const char* raw : {"Capture", " capture", "capture ", "", "CAPTURE", "resetzoom", "zoom",
                            "quick_capture", "global"}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(shortcutActionFromRawValue(QString::fromUtf8(raw)), std::nullopt);
    }
    EXPECT_EQ(shortcutActionFromRawValue(QStringLiteral("resetZoom")), ShortcutAction::resetZoom);
}

TEST(ShortcutAction, AllActionsListsTheTenInDeclarationOrderWithDistinctRawValues)
{
    ASSERT_EQ(allShortcutActions.size(), 10u);
    EXPECT_EQ(allShortcutActions.front(), ShortcutAction::capture);
    EXPECT_EQ(allShortcutActions.back(), ShortcutAction::resetZoom);
    QSet<QString> raws;
    for (std::size_t index = 0; index < allShortcutActions.size(); ++index) {
        EXPECT_EQ(allShortcutActions[index], actionTable[index].action);
        raws.insert(rawValue(allShortcutActions[index]));
    }
    // A duplicated raw value would collapse two entries in the set and leave fewer than ten.
    EXPECT_EQ(raws.size(), 10);
}

TEST(ShortcutAction, ScenesListTheirActionsInTheirFixedOrder)
{
    using A = ShortcutAction;
    EXPECT_EQ(globalActions, (std::array{A::capture, A::quickCapture, A::pin, A::togglePins}));
    EXPECT_EQ(editorActions, (std::array{A::copy, A::save, A::pin, A::cancel, A::undo, A::redo}));
    EXPECT_EQ(pinWindowActions, (std::array{A::copy, A::save, A::cancel, A::resetZoom}));
}

// pin appears in both globalActions and editorActions, so one action may belong to several scenes,
// while resetZoom belongs only to the pin window.
TEST(ShortcutAction, PinIsGlobalAndInTheEditorWhileResetZoomIsInNeither)
{
    EXPECT_TRUE(contains(globalActions, ShortcutAction::pin));
    EXPECT_TRUE(contains(editorActions, ShortcutAction::pin));
    EXPECT_FALSE(contains(globalActions, ShortcutAction::resetZoom));
    EXPECT_FALSE(contains(editorActions, ShortcutAction::resetZoom));
}
