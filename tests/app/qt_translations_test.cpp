/*
 * Checks that installQtTranslations makes Qt's own standard-button texts Chinese for a process
 * whose default locale is US English. A parameterised suite reads one QDialogButtonBox button
 * before and after installing, for four buttons. A second fixture, derived from the first, checks
 * a shown QMessageBox and Qt's non-native folder chooser. SetUp fixes the English locale, and
 * TearDown removes and deletes every QTranslator child of the application and restores the system
 * locale, so no catalogue carries into the next test.
 */
#include "app/QtTranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <ostream>

using namespace lumaquill;

namespace {

// One parameter: a standard button, its text in Qt's built-in English, and its text once the
// Chinese catalogue is installed; & marks the mnemonic letter in both.
struct StandardButtonText {
    QDialogButtonBox::StandardButton button;
    const char* english;
    const char* chinese;
};

// Lets gtest print a failing parameter by its English text instead of its raw bytes.
void PrintTo(const StandardButtonText& text, std::ostream* stream)
{
    *stream << text.english;
}

// Each test starts from Qt's built-in English and an English-speaking user, and leaves no
// catalogue behind for the next.
class QtTranslationsTest : public ::testing::TestWithParam<StandardButtonText> {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void TearDown() override
    {
        // findChildren returns a list by value, so deleting the translators inside this loop does
        // not disturb the iteration.
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        QLocale::setDefault(QLocale::system());
    }
};

TEST_P(QtTranslationsTest, StandardButtonsSpeakChineseForAnEnglishUser)
{
    const StandardButtonText& text = GetParam();
    {
        QDialogButtonBox before(text.button);
        // Proving the English text first shows that the later Chinese text comes from this
        // installation, not from a leftover translator or the system locale.
        ASSERT_EQ(before.button(text.button)->text(), QString::fromUtf8(text.english));
    }

    ASSERT_TRUE(installQtTranslations(*qApp));

    QDialogButtonBox after(text.button);
    EXPECT_EQ(after.button(text.button)->text(), QString::fromUtf8(text.chinese));
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, QtTranslationsTest,
    ::testing::Values(StandardButtonText{QDialogButtonBox::Cancel, "Cancel", "取消"},
                      StandardButtonText{QDialogButtonBox::Ok, "OK", "确定"},
                      StandardButtonText{QDialogButtonBox::Save, "Save", "保存"},
                      StandardButtonText{QDialogButtonBox::Yes, "&Yes", "是(&Y)"}),
    [](const ::testing::TestParamInfo<StandardButtonText>& info) {
        // Test names are the English text with & removed, e.g. "&Yes" gives Yes, because gtest
        // names accept only letters, digits and underscores.
        return QString::fromUtf8(info.param.english).remove(u'&').toStdString();
    });

// Reuses the locale set-up and translator clean-up without a parameter.
class QtTranslationsDialogTest : public QtTranslationsTest {};

// The shell's alert is a QMessageBox: its button, as the user presses it, is Chinese.
TEST_F(QtTranslationsDialogTest, MessageBoxOkButtonIsChinese)
{
    ASSERT_TRUE(installQtTranslations(*qApp));

    QMessageBox box(QMessageBox::Warning, QStringLiteral("Lumaquill"), QStringLiteral("x"),
                    QMessageBox::Ok);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QAbstractButton* ok = box.button(QMessageBox::Ok);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("确定"));
    // Clicking the translated button still yields Ok, so only the label changed.
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(box.result(), QMessageBox::Ok);
}

// The folder chooser is Qt's own dialog: its choose and cancel buttons are Chinese.
TEST_F(QtTranslationsDialogTest, FolderChooserButtonsAreChinese)
{
    ASSERT_TRUE(installQtTranslations(*qApp));

    QFileDialog chooser(nullptr, QStringLiteral("选择保存文件夹"));
    // Forces Qt's widget dialog, whose buttons come from Qt's catalogue and sit in a
    // QDialogButtonBox child that findChild can reach.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    auto* buttons = chooser.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QStringList texts;
    for (QAbstractButton* button : buttons->buttons())
        texts << button->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("取消"))) << texts.join(u'|').toStdString();
    // In directory mode the accept button reads 选择(&C); on failure, all button texts are printed
    // joined by |.
    EXPECT_TRUE(texts.contains(QStringLiteral("选择(&C)"))) << texts.join(u'|').toStdString();
    chooser.reject();
}

} // namespace
