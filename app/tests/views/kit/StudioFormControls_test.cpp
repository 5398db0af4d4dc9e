// The kit's form controls: a radio group answering the arrow keys over its enabled rows, the text field's
// frame following focus and the scheme, and the on/off box switching by click and Space.

#include "support/screens/ScreenTestSupport.h"

#include "views/kit/StudioCheckBox.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioRadioButton.h"
#include "views/kit/StudioRadioGroup.h"
#include "views/kit/StudioTextField.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace velmo::views::kit::test {
namespace {

using namespace velmo::test::screens;

using platform::ColorScheme;

// Exercises the radio group, text field and check box inside a shown window, through key presses,
// clicks and focus changes. The radio rows do not record the choice in this test: a handler on
// each row's clicked signal stores the index and marks the rows, so arrow keys are observed
// through that same path. The other two tests sample single pixels, which therefore have to avoid
// text, outlines and the check mark.
class KitFormControls : public ScreenTest {};

TEST_F(KitFormControls, ArrowKeysChooseTheNextEnabledRowAndStopAtTheEnds) {
    Gallery window;
    auto* group = window.add(new StudioRadioGroup);
    QStringList titles{"ElevenLabs", "Unavailable", "Stable Audio 3"};
    int chosen = 0;
    for (int index = 0; index < titles.size(); ++index) {
        auto* row = new StudioRadioButton(titles.at(index));
        group->addButton(row);
        // The owner keeps the choice, as the edit popovers do.
        QObject::connect(row, &QAbstractButton::clicked, group, [group, index, &chosen] {
            // `index` is captured by value because the loop has moved on by the time a row is
            // clicked; `chosen` is captured by reference so the test can read the result.
            chosen = index;
            for (int at = 0; at < group->buttons().size(); ++at)
                group->buttons().at(at)->setChosen(at == index);
        });
    }
    // The disabled row sits between two enabled ones, so moving either way has to jump over it.
    group->buttons().at(1)->setEnabled(false);
    group->buttons().at(1)->setCaption(QStringLiteral("Needs a whole-bar loop"));
    group->buttons().at(0)->setChosen(true);
    showWindow(window);
    group->buttons().at(0)->setFocus();

    struct Step {
        Qt::Key key;
        int chosen;
    };
    // Down goes from row 0 past row 1 to row 2, and a second Down stays there instead of wrapping.
    // Up returns to 0, Left stays at that end, and Right acts like Down.
    const Step steps[] = {
        {Qt::Key_Down, 2}, {Qt::Key_Down, 2}, {Qt::Key_Up, 0}, {Qt::Key_Left, 0}, {Qt::Key_Right, 2}};
    for (const Step& step : steps) {
        // The key goes to whichever row has the focus, so each step relies on the previous one
        // having moved the focus along with the choice.
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(chosen, step.chosen);
        EXPECT_TRUE(group->buttons().at(step.chosen)->isChosen());
        EXPECT_EQ(QApplication::focusWidget(), group->buttons().at(step.chosen));
    }
    // The disabled row never takes a click either.
    QTest::mouseClick(group->buttons().at(1), Qt::LeftButton);
    EXPECT_EQ(chosen, 2);
}

TEST_F(KitFormControls, TheTextFieldOutlinesItsFocusInTheAccentAndFollowsTheScheme) {
    Gallery window;
    auto* field = window.add(new StudioTextField);
    field->setFixedWidth(240);
    field->lineEdit()->setPlaceholderText(QStringLiteral("Prompt"));
    // The second field gives the focus somewhere to go, so the first can be seen both with and
    // without it.
    auto* other = window.add(new StudioTextField);
    other->setFixedWidth(240);
    other->lineEdit()->setText(QStringLiteral("warm bass"));
    showWindow(window);
    other->setFocus();
    // The middle of the top pixel row lies on the frame. The next point, 4 px in from the right,
    // lies on the surface beyond the short placeholder.
    const QPoint edge(field->width() / 2, 0);
    const QPoint inside(field->width() - 4, field->height() / 2);
    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        useScheme(scheme);
        const QColor surface = StudioPalette::surface.resolve(scheme);
        EXPECT_TRUE(colorsClose(grabImage(*field).pixelColor(inside), surface));
        EXPECT_EQ(field->lineEdit()->palette().color(QPalette::Text),
                  StudioPalette::primaryText.resolve(scheme));
        field->setFocus();
        // Focus changes are handled and repainted through events, so these run before the frame is
        // grabbed.
        QApplication::processEvents();
        EXPECT_TRUE(
            colorsClose(grabImage(*field).pixelColor(edge), StudioPalette::accent.resolve(scheme), 40));
        other->setFocus();
        QApplication::processEvents();
        EXPECT_FALSE(
            colorsClose(grabImage(*field).pixelColor(edge), StudioPalette::accent.resolve(scheme), 40));
    }
}

TEST_F(KitFormControls, TheBoxSwitchesOnAClickOrSpaceFillsWithTheAccentAndIgnoresBothWhenDisabled) {
    Gallery window;
    auto* box = window.add(new StudioCheckBox(QStringLiteral("Generate 4 variants")));
    showWindow(window);
    QSignalSpy toggled(box, &QAbstractButton::toggled);
    // Inside the box, clear of its ring and of the check mark.
    const QPoint inBox(7, (box->height() - 14) / 2 + 2);
    EXPECT_TRUE(
        colorsClose(grabImage(*box).pixelColor(inBox), StudioPalette::surface.resolve(ColorScheme::light)));
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(
        colorsClose(grabImage(*box).pixelColor(inBox), StudioPalette::accent.resolve(ColorScheme::light)));
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(box->isChecked());
    box->setEnabled(false);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->isChecked());
    // One toggle from the click and one from Space; the click on the disabled box adds none.
    EXPECT_EQ(toggled.count(), 2);
}

}  // namespace
}  // namespace velmo::views::kit::test
