// The drawn symbols: every name the screens use draws inside its square in the colour given; unknown names
// draw nothing.

#include "support/screens/ScreenTestSupport.h"

#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

namespace velmo::views::kit::test {
namespace {

using namespace velmo::test::screens;

// Renders symbols by name and counts their pixels to show that a known name leaves ink and an
// unknown one does not, then paints the whole set on a sheet for screenshots. The pixel test goes
// by its own list and the sheet by symbolNames(), so a newly added symbol appears on the sheet by
// itself but is measured only once it is listed.
class KitSymbols : public ScreenTest {};

TEST_F(KitSymbols, EveryNamedSymbolDrawsInsideItsSquareInTheGivenColour) {
    const QStringList used{"checkmark",
                           "chevron.up.chevron.down",
                           "magnifyingglass",
                           "xmark",
                           "star",
                           "star.fill",
                           "star.slash",
                           "ellipsis",
                           "play.fill",
                           "pause.fill",
                           "circle.fill",
                           "largecircle.fill.circle",
                           "info.circle",
                           "exclamationmark.circle.fill",
                           "exclamationmark.triangle",
                           "exclamationmark.triangle.fill",
                           "lock.fill",
                           "link",
                           "gearshape",
                           "gearshape.fill",
                           "music.note.list",
                           "slider.horizontal.3",
                           "clock.arrow.circlepath",
                           "circle.grid.2x2.fill",
                           "waveform"};
    for (const auto& name : used) {
        SCOPED_TRACE(name.toStdString());
        // A missing name ends the whole test, so the names after it are not checked in that run.
        ASSERT_TRUE(hasSymbol(name));
        const auto image = symbolPixmap(name, 24, QColor(0x3A64C4)).toImage();
        int inked = 0;
        int exact = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const auto pixel = image.pixelColor(x, y);
                // Counts any coverage, soft edges included, while exact takes only fully opaque
                // pixels of precisely the given colour.
                inked += pixel.alpha() > 0;
                exact += pixel.alpha() == 255 && pixel.rgb() == QColor(0x3A64C4).rgb();
            }
        EXPECT_GT(inked, 12);
        EXPECT_GT(exact, 0);
        // Fewer than 576 pixels means that some of the square stays empty, which rules out a plain
        // filled block.
        EXPECT_LT(inked, 24 * 24);
    }
    const auto unknown = symbolPixmap(QStringLiteral("no.such.symbol"), 24, Qt::black).toImage();
    EXPECT_EQ(unknown.pixelColor(12, 12).alpha(), 0);
    EXPECT_FALSE(hasSymbol(QStringLiteral("no.such.symbol")));
}

// Every symbol at 24 px in the text colour, for review.
class SymbolSheet : public QWidget {
protected:
    // Colours are looked up at paint time, so a repaint after a scheme switch uses the new scheme.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), StudioPalette::background.current());
        const auto names = symbolNames();
        // Eight cells of 40 px to a row: index 9 is column 1, row 1, and lands at (52, 52).
        for (int i = 0; i < names.size(); ++i)
            drawSymbol(painter, names[i], QRectF(12 + (i % 8) * 40, 12 + (i / 8) * 40, 24, 24),
                       StudioPalette::primaryText.current());
    }
};

TEST_F(KitSymbols, ScreenshotOfEverySymbol) {
    SymbolSheet sheet;
    // Adding 7 before dividing rounds up to whole rows: 17 names would need 3 rows and a height of
    // 132.
    sheet.resize(12 + 8 * 40, 12 + int((symbolNames().size() + 7) / 8) * 40);
    showWindow(sheet);
    writeScreenshots(sheet, QStringLiteral("kit-symbols"));
}

}  // namespace
}  // namespace velmo::views::kit::test
