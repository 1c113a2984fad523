/*
 * Exercises AnnotationHistory, an undo stack of marks: append, erase, undo, redo and clear, each
 * change making exactly one undo step. Marks are horizontal lines built by lineAt and identified
 * by the x of their first point, so the ids helper turns the history into a plain list to compare.
 * Erase tests place lines on separate rows and probe points near them to check the hit distance,
 * the topmost choice and where an undone erase restores the mark. A final scripted session mixes
 * every operation and checks the marks after each step.
 */
#include "core/AnnotationHistory.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lumaquill;

namespace {

// Marks are told apart by their first point's x, which every test sets uniquely.
Mark lineAt(double x, double y = 0)
{
    // A line mark starts with its point at x, y; setting the last point makes it a 100-long
    // horizontal line to x + 100, stroke width 2.
    Mark mark(DrawTool::line, {x, y}, Qt::red, 2);
    mark.points.back() = {x + 100, y};
    return mark;
}

// The first point's x of each mark, in the history's order, used as its id.
std::vector<double> ids(const AnnotationHistory& history)
{
    std::vector<double> result;
    for (const Mark& mark : history.marks())
        result.push_back(mark.points.front().x());
    return result;
}

using Ids = std::vector<double>;

TEST(AnnotationHistoryTest, ANewHistoryIsEmptyAndUndoRedoChangeNothing)
{
    AnnotationHistory history;
    EXPECT_TRUE(history.marks().empty());
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.canRedo());
    history.undo();
    history.redo();
    EXPECT_TRUE(history.marks().empty());
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.canRedo());
}

TEST(AnnotationHistoryTest, UndoAndRedoWalkThroughEveryAppend)
{
    AnnotationHistory history;
    history.append(lineAt(1));
    history.append(lineAt(2));
    EXPECT_EQ(ids(history), (Ids{1, 2}));
    EXPECT_TRUE(history.canUndo());
    EXPECT_FALSE(history.canRedo());

    history.undo();
    EXPECT_EQ(ids(history), (Ids{1}));
    EXPECT_TRUE(history.canRedo());

    history.undo();
    EXPECT_EQ(ids(history), Ids{});
    EXPECT_FALSE(history.canUndo());
    EXPECT_TRUE(history.canRedo());

    history.undo();
    EXPECT_EQ(ids(history), Ids{});

    history.redo();
    EXPECT_EQ(ids(history), (Ids{1}));
    history.redo();
    EXPECT_EQ(ids(history), (Ids{1, 2}));
    EXPECT_FALSE(history.canRedo());
    EXPECT_TRUE(history.canUndo());
}

// After an undo, a new append discards the undone mark, so redo has nothing left to bring back.
TEST(AnnotationHistoryTest, AppendingAfterUndoDropsTheRedoStep)
{
    AnnotationHistory history;
    history.append(lineAt(1));
    history.undo();
    history.append(lineAt(3));
    EXPECT_EQ(ids(history), (Ids{3}));
    EXPECT_FALSE(history.canRedo());
    history.redo();
    EXPECT_EQ(ids(history), (Ids{3}));
}

// The history copies the mark on append: later edits to stroke leave the first snapshot with its
// two points.
TEST(AnnotationHistoryTest, SnapshotsAreIndependentOfTheMarkPassedIn)
{
    AnnotationHistory history;
    Mark stroke(DrawTool::pen, {0, 0}, Qt::red, 2);
    history.append(stroke);
    stroke.points.push_back({50, 50});
    history.append(stroke);
    history.undo();
    ASSERT_EQ(history.marks().size(), 1u);
    EXPECT_EQ(history.marks().front().points.size(), 2u);
}

// Copy and original diverge after the copy: undoing the copy and appending 3 leaves the original
// at 1, 2.
TEST(AnnotationHistoryTest, ACopiedHistoryChangesIndependently)
{
    AnnotationHistory original;
    original.append(lineAt(1));
    original.append(lineAt(2));
    AnnotationHistory copy = original;
    copy.undo();
    copy.append(lineAt(3));
    EXPECT_EQ(ids(original), (Ids{1, 2}));
    EXPECT_EQ(ids(copy), (Ids{1, 3}));
    original.undo();
    original.undo();
    EXPECT_EQ(ids(original), Ids{});
    copy.undo();
    EXPECT_EQ(ids(copy), (Ids{1}));
}

TEST(AnnotationHistoryTest, EraseRemovesOnlyTheTopmostMarkUnderThePointer)
{
    AnnotationHistory history;
    history.append(lineAt(1, 50));
    history.append(lineAt(2, 50));
    history.append(lineAt(300, 300));

    EXPECT_TRUE(history.erase({60, 50}));
    EXPECT_EQ(ids(history), (Ids{1, 300}));
    EXPECT_TRUE(history.erase({60, 50}));
    EXPECT_EQ(ids(history), (Ids{300}));
    EXPECT_FALSE(history.erase({60, 50}));
}

// The reach is 8 plus half the stroke width of 2, so 9 units above the line hits and 9.5 misses.
TEST(AnnotationHistoryTest, EraseReachesEightPointsPlusHalfTheStroke)
{
    AnnotationHistory history;
    history.append(lineAt(0, 0));
    EXPECT_FALSE(history.erase({50, 9.5}));
    EXPECT_TRUE(history.erase({50, 9}));
}

// A miss returns false and leaves the redo step intact; only the one undo remains.
TEST(AnnotationHistoryTest, AMissedEraseChangesNothingAndKeepsRedo)
{
    AnnotationHistory history;
    history.append(lineAt(1));
    history.append(lineAt(2));
    history.undo();

    EXPECT_FALSE(history.erase({500, 500}));
    EXPECT_EQ(ids(history), (Ids{1}));
    EXPECT_TRUE(history.canRedo());
    history.undo();
    EXPECT_FALSE(history.canUndo()) << "a missed erase must not add an undo step";
}

// Mark 4 is undone, then erasing 2 on row 100 drops the redo of 4; undo puts 2 back between 1 and
// 3, not at the end.
TEST(AnnotationHistoryTest, AnEraseIsOneUndoStepThatRestoresTheMarkInPlace)
{
    AnnotationHistory history;
    history.append(lineAt(1, 0));
    history.append(lineAt(2, 100));
    history.append(lineAt(3, 200));
    history.append(lineAt(4, 300));
    history.undo();
    ASSERT_TRUE(history.canRedo());

    ASSERT_TRUE(history.erase({50, 100}));
    EXPECT_EQ(ids(history), (Ids{1, 3}));
    EXPECT_FALSE(history.canRedo());

    history.undo();
    EXPECT_EQ(ids(history), (Ids{1, 2, 3}));
    history.redo();
    EXPECT_EQ(ids(history), (Ids{1, 3}));
}

TEST(AnnotationHistoryTest, EraseOnAnEmptyHistoryFindsNothing)
{
    AnnotationHistory history;
    EXPECT_FALSE(history.erase({0, 0}));
    EXPECT_FALSE(history.canUndo());
}

TEST(AnnotationHistoryTest, ClearForgetsMarksAndBothStacks)
{
    AnnotationHistory history;
    history.append(lineAt(1));
    history.append(lineAt(2));
    history.append(lineAt(3));
    history.undo();
    history.clear();
    EXPECT_TRUE(history.marks().empty());
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.canRedo());
    history.undo();
    history.redo();
    EXPECT_TRUE(history.marks().empty());
}

// One step of a scripted editing session and the marks expected after it.
struct Step {
    // value is the id to append or erase and is ignored by undo and redo.
    enum Kind { append, erase, undo, redo } kind;
    double value;
    Ids expected;
};

TEST(AnnotationHistoryTest, EveryChangeIsExactlyOneUndoStep)
{
    // Trace: erasing 1 from 1, 2 leaves 2; append 3, then two undos take away 3 and restore 1;
    // redo erases 1 again.
    const std::vector<Step> session = {
        {Step::append, 1, {1}},    {Step::append, 2, {1, 2}}, {Step::erase, 1, {2}},
        {Step::append, 3, {2, 3}}, {Step::undo, 0, {2}},      {Step::undo, 0, {1, 2}},
        {Step::redo, 0, {2}},      {Step::append, 4, {2, 4}}, {Step::redo, 0, {2, 4}},
        {Step::erase, 4, {2}},     {Step::undo, 0, {2, 4}},   {Step::undo, 0, {2}},
        {Step::undo, 0, {1, 2}},   {Step::undo, 0, {1}},      {Step::undo, 0, {}},
        {Step::undo, 0, {}},       {Step::redo, 0, {1}},
    };
    AnnotationHistory history;
    for (std::size_t i = 0; i < session.size(); ++i) {
        const Step& step = session[i];
        switch (step.kind) {
        case Step::append:
            // Each mark lives on its own row so the eraser can pick it by its id.
            history.append(lineAt(step.value, step.value * 100));
            break;
        case Step::erase:
            // The probe sits 50 past the line's start on its own row, the middle of that 100-long
            // line.
            history.erase({step.value + 50, step.value * 100});
            break;
        case Step::undo:
            history.undo();
            break;
        case Step::redo:
            history.redo();
            break;
        }
        EXPECT_EQ(ids(history), step.expected) << "after step " << i;
    }
}

} // namespace
