// What an input method's state (text being composed, committed text, text deleted around the
// cursor, all measured in UTF-8 bytes) does to a real line edit once it is turned into Qt's
// input method event.

#include "platform/wayland/WaylandTextInput.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <ostream>

using namespace lumaquill;

namespace {

struct ChangeCase {
    const char* name;
    QString text;
    int cursor;
    TextInputChange change;
    QString expectedText;
    int expectedCursor;
    QString expectedPreedit;
    // Where the event puts the cursor inside the preedit text (UTF-16), and whether it shows.
    int expectedPreeditCursor = 0;
    bool preeditCursorShown = false;
};

void PrintTo(const ChangeCase& entry, std::ostream* stream)
{
    *stream << entry.name;
}

class TextInputChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(TextInputChanges, EditTheFieldAsTheInputMethodAsked)
{
    const ChangeCase& entry = GetParam();
    QLineEdit field;
    field.setText(entry.text);
    field.setCursorPosition(entry.cursor);

    const auto event = textInputEvent(entry.change, field.text(), field.cursorPosition());
    EXPECT_EQ(event->preeditString(), entry.expectedPreedit);
    bool cursorFound = false;
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type != QInputMethodEvent::Cursor)
            continue;
        cursorFound = true;
        EXPECT_EQ(attribute.start, entry.expectedPreeditCursor);
        EXPECT_EQ(attribute.length != 0, entry.preeditCursorShown);
    }
    EXPECT_TRUE(cursorFound);
    QCoreApplication::sendEvent(&field, event.get());

    EXPECT_EQ(field.text(), entry.expectedText);
    EXPECT_EQ(field.cursorPosition(), entry.expectedCursor);
}

TextInputChange committing(const char* text)
{
    TextInputChange change;
    change.commit = QString::fromUtf8(text);
    return change;
}

TextInputChange composing(const char* text, int cursorByte)
{
    TextInputChange change;
    change.preedit = QString::fromUtf8(text);
    change.preeditCursorBegin = cursorByte;
    change.preeditCursorEnd = cursorByte;
    return change;
}

TextInputChange deleting(std::uint32_t before, std::uint32_t after, const char* commit = "")
{
    TextInputChange change = committing(commit);
    change.deleteBefore = before;
    change.deleteAfter = after;
    return change;
}

std::string caseName(const ::testing::TestParamInfo<ChangeCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TextInputChanges,
    ::testing::Values(
        ChangeCase{"commitChineseAtTheEnd", "ab", 2, committing("中文输入"), "ab中文输入", 6, ""},
        ChangeCase{"commitInTheMiddle", "ab", 1, committing("中"), "a中b", 2, ""},
        // Composed text shows beside the text but is not part of it yet; the cursor byte 3
        // is after the first Chinese character.
        ChangeCase{"composeWithCursor", "ab", 2, composing("中文", 3), "ab", 2, "中文", 1, true},
        ChangeCase{"composeWithHiddenCursor", "ab", 2, composing("zhong", -1), "ab", 2, "zhong", 0,
                   false},
        // Three bytes are one Chinese character.
        ChangeCase{"deleteOneChineseCharacterBefore", "中文", 2, deleting(3, 0, "字"), "中字", 2,
                   ""},
        ChangeCase{"deleteAfterTheCursor", "中文abc", 1, deleting(0, 4), "中bc", 1, ""},
        // One byte into a character takes that character whole.
        ChangeCase{"deletePartOfACharacter", "a中", 2, deleting(1, 0), "a", 1, ""},
        // Four bytes and two UTF-16 units: one emoji.
        ChangeCase{"deleteACharacterOutsideTheBasicPlane", "a😀b", 3, deleting(4, 0), "ab", 1, ""},
        // More than there is: up to the start and the end of the text.
        ChangeCase{"deleteBeyondTheText", "ab", 1, deleting(10, 10, "x"), "x", 1, ""}),
    caseName);

} // namespace
