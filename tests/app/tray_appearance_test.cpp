// The tray's pin drawn for panels whose colour cannot be read (Wayland bars that draw icons as
// they are): it must read on a black bar (swaybar's default), a white one and one between.

#include "app/TrayAppearance.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace lumaquill;

namespace {

double luminance(const QColor& colour)
{
    return 0.2126 * colour.redF() + 0.7152 * colour.greenF() + 0.0722 * colour.blueF();
}

// The pixels of the icon, drawn on the panel at one size, that stand out from the panel.
int standingOut(const QIcon& icon, const QColor& panel, int size)
{
    QImage shown(size, size, QImage::Format_RGB32);
    shown.fill(panel);
    QPainter painter(&shown);
    icon.paint(&painter, shown.rect());
    painter.end();
    int count = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (std::abs(luminance(shown.pixelColor(x, y)) - luminance(panel)) > 0.4)
                ++count;
    return count;
}

struct PanelCase {
    const char* name;
    QColor panel;
};

void PrintTo(const PanelCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class OutlinedGlyph : public ::testing::TestWithParam<PanelCase> {};

} // namespace

// Measured against the single-colour pin drawn in the colour chosen for that very panel, the
// best the panel's colour can give: the outlined pin, whose shape gives up its edge to the
// outline, stands out at least a third as much. The single-colour pin in the other colour
// vanishes on it, which is what the outline prevents.
TEST_P(OutlinedGlyph, StandsOutOnThePanelAlmostAsMuchAsThePinChosenForIt)
{
    const QColor panel = GetParam().panel;
    const QIcon outlined = TrayAppearance::outlinedGlyph();
    const QIcon chosen = TrayAppearance::glyph(TrayAppearance::glyphColourFor(panel));
    for (const int size : {16, 22, 24, 32}) {
        const int best = standingOut(chosen, panel, size);
        ASSERT_GT(best, 0) << size;
        EXPECT_GE(standingOut(outlined, panel, size) * 3, best) << "size " << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Panels, OutlinedGlyph,
                         ::testing::Values(PanelCase{"swaybarBlack", QColor(0, 0, 0)},
                                           PanelCase{"white", QColor(255, 255, 255)},
                                           PanelCase{"lightGrey", QColor(0xe0, 0xe0, 0xe0)},
                                           PanelCase{"darkGrey", QColor(0x32, 0x32, 0x32)}),
                         [](const ::testing::TestParamInfo<PanelCase>& info) {
                             return info.param.name;
                         });

// Without the outline, the pin for the wrong panel would vanish: the test above can fail.
TEST(SingleColourGlyph, VanishesOnAPanelOfItsOwnColour)
{
    const QIcon light = TrayAppearance::glyph(QColor(0xF2, 0xF2, 0xF2));
    EXPECT_EQ(standingOut(light, QColor(255, 255, 255), 22), 0);
}
