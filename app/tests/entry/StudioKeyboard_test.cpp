// The studio as the keyboard reaches it, in the window a signed-in user sees (the account bar over the studio
// shell): Tab walks every control in reading order and each one it reaches draws the kit's ring in both
// schemes; Return opens every popover and menu, which give the focus back to their trigger as they close;
// Left and Right move through the tabs; Space plays and stops the transport, and types a space in a prompt.

#include "support/ScriptedAuthClient.h"
#include "support/gateway/ScriptedCreditClient.h"
#include "support/track/MixerViewTestSupport.h"

#include "shell/StudioShellView.h"
#include "shell/StudioTabBar.h"
#include "support/signals.h"
#include "views/account/AccountBar.h"
#include "views/account/AccountButton.h"
#include "views/account/AccountMenuButton.h"
#include "views/account/CreditBalanceButton.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/Popover.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFlatSlider.h"
#include "views/kit/StudioMenu.h"
#include "views/kit/StudioPalette.h"
#include "views/studio/StudioChannelCard.h"
#include "views/studio/StudioMenuPicker.h"
#include "views/studio/StudioMixerView.h"
#include "views/studio/StudioSelectionButton.h"
#include "views/studio/StudioTransportShelf.h"
#include "views/studio/TrackPromptField.h"
#include "views/track/GenreMenu.h"
#include "views/track/LinkToolbar.h"
#include "views/track/TrackInstrumentMenu.h"
#include "views/track/WaveformClipMenu.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

namespace velmo::entry::test {
namespace {

using gateway::fake::balanceOf;
using gateway::fake::ScriptedCreditClient;
using views::kit::StudioPalette;
using namespace velmo::test::screens;

constexpr double kTone = 441.0;
constexpr double kRate = 44'100.0;

class StudioKeyboard : public velmo::test::track::MixerViewTest {
protected:
    void SetUp() override {
        MixerViewTest::SetUp();
        credits->script({balanceOf(25)});
        auth.signInAs("user_1", "ada@example.com", "sess_1");
        // The signed-in window's arrangement: the account bar at the top right, the shell below it.
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 10, 16, 16);
        auto* top = new QHBoxLayout;
        top->addStretch();
        bar = new views::account::AccountBar(credits, &auth, views::account::AccountSettings{});
        top->addWidget(bar);
        column->addLayout(top);
        shell = new shell::StudioShellView(controller(), harness().sharedClient(), true, true);
        column->addWidget(shell, 1);
        window.resize(800, 600);
        // The studio's background around the shell, in each scheme, as the signed-in window paints it.
        views::kit::followColorScheme(&window, [this](platform::ColorScheme scheme) {
            QPalette palette = window.palette();
            palette.setColor(QPalette::Window, views::kit::StudioPalette::background.resolve(scheme));
            window.setPalette(palette);
            window.setAutoFillBackground(true);
        });
        // A gateway clip with its prompt on the drums, so the clip menu shows and offers "Prompt info".
        const model::Clip made = makeSineClip(kTone, 8);
        const model::Clip clip =
            model::Clip::make(made.fileURL, made.sourceBPM, made.context, made.serverAssetID,
                              QStringLiteral("warm four on the floor"), true);
        ASSERT_TRUE(controller().applyGeneratedClip(clip, model::TrackID::drums));
        showWindow(window);
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return credits->idle(); }, 2000));
        QApplication::processEvents();
        // The ring shows for a focus that came with the keyboard: the user has been typing.
        press(Qt::Key_Shift);
    }
    void TearDown() override {
        EXPECT_TRUE(QTest::qWaitFor([&] { return credits->idle(); }, 2000));
        MixerViewTest::TearDown();
    }

    views::studio::StudioMixerView* mixer() const {
        return static_cast<views::studio::StudioMixerView*>(shell->screen(shell::StudioTab::mixer));
    }
    views::studio::StudioChannelCard* drums() const { return mixer()->cards().front(); }

    void press(Qt::Key key) {
        QWidget* target = QApplication::activePopupWidget();
        QTest::keyClick(target ? target->windowHandle() : window.windowHandle(), key);
        QApplication::processEvents();
    }

    // Gives `control` the focus as Tab would, also when it has the focus the window gave it on showing.
    static void focusByKeyboard(QWidget* control) {
        control->clearFocus();
        control->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }

    // The ring pixels the focused control draws: the window with its focus, against the window with the
    // focus taken away and nothing else changed.
    int ringOfFocused(platform::ColorScheme scheme) {
        QWidget* stop = QApplication::focusWidget();
        const QImage ringed = grabImage(window);
        stop->clearFocus();
        QApplication::processEvents();
        const QImage plain = grabImage(window);
        stop->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QRect near = QRect(stop->mapTo(&window, QPoint(0, 0)), stop->size()).adjusted(-6, -6, 6, 6);
        return ringPixels(plain, ringed, near, scheme);
    }

    std::shared_ptr<ScriptedCreditClient> credits = std::make_shared<ScriptedCreditClient>();
    auth::fake::ScriptedAuthClient auth;
    QWidget window;
    views::account::AccountBar* bar = nullptr;
    shell::StudioShellView* shell = nullptr;
};

TEST_F(StudioKeyboard, TabWalksEveryControlInReadingOrderAndEachDrawsTheRing) {
    views::studio::StudioTransportShelf* shelf = mixer()->shelf();
    // The drums hold a clip, so the tempo is locked: its slider and steps take no focus, nor does Stop.
    const QList<QWidget*> opening = {bar->creditBalance(), bar->accountMenu(),   bar->accountButton(),
                                     shell->tabBar(),      shelf->playButton(),  shelf->genreMenu(),
                                     shelf->keyPicker(),   shelf->scalePicker(), shelf->linkMenu()};
    for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == platform::ColorScheme::light ? "light" : "dark");
        useScheme(scheme);
        focusByKeyboard(bar->creditBalance());
        QList<QWidget*> stops;
        do {
            QWidget* stop = QApplication::focusWidget();
            ASSERT_NE(stop, nullptr);
            SCOPED_TRACE(testing::Message()
                         << "stop " << stops.size() << " " << stop->metaObject()->className());
            EXPECT_EQ(qobject_cast<QScrollArea*>(stop), nullptr) << "a stop that only scrolls";
            EXPECT_GE(ringOfFocused(scheme), 12);
            if (stops.size() == 3)
                writeScreenshots(window, "studio-keyboard-tab-bar");
            stops << stop;
            press(Qt::Key_Tab);
        } while (QApplication::focusWidget() != stops.front() && stops.size() < 200);
        ASSERT_GE(stops.size(), opening.size());
        EXPECT_EQ(stops.mid(0, opening.size()), opening);
        // Every card is reached in track order, each from its instrument menu down to its effects, the
        // drums' clip menu between its loop controls and its gain.
        int card = -1;
        for (QWidget* stop : stops) {
            for (int index = 0; index < mixer()->cards().size(); ++index) {
                if (mixer()->cards()[index]->isAncestorOf(stop)) {
                    EXPECT_GE(index, card) << "a card reached out of order";
                    card = index;
                }
            }
        }
        EXPECT_EQ(card, 3);
        const auto at = [&](QWidget* stop) { return stops.indexOf(stop); };
        EXPECT_GT(at(drums()->clipMenu()), at(drums()->sectionModeButton()));
        EXPECT_LT(at(drums()->clipMenu()), at(drums()->gainSlider()));
        EXPECT_EQ(at(drums()->instrumentMenu()), opening.size());
    }
    focusByKeyboard(bar->creditBalance());
    writeScreenshots(window, "studio-keyboard-credits");
}

TEST_F(StudioKeyboard, ReturnOpensEveryPopoverAndMenuAndItsClosingGivesTheFocusBack) {
    struct Case {
        const char* name;
        QWidget* trigger;
        std::function<QWidget*()> opened;
    };
    views::track::WaveformClipMenu* clipMenu = drums()->clipMenu();
    const Case cases[] = {
        {"credits", bar->creditBalance(), [&] { return bar->creditBalance()->infoPopover(); }},
        {"account menu", bar->accountMenu(), [&] { return bar->accountMenu()->accountMenu(); }},
        {"account", bar->accountButton(), [&] { return bar->accountButton()->popover(); }},
        {"Link", mixer()->shelf()->linkMenu(), [&] { return mixer()->shelf()->linkMenu()->linkMenu(); }},
        {"clip menu", clipMenu, [&] { return clipMenu->menu(); }},
    };
    for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        useScheme(scheme);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            focusByKeyboard(c.trigger);
            press(Qt::Key_Return);
            QWidget* opened = c.opened();
            ASSERT_NE(opened, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(opened));
            EXPECT_EQ(QApplication::activePopupWidget(), opened);
            const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
            EXPECT_TRUE(inside.contains(opened->geometry()));
            if (c.trigger == bar->accountButton()) {
                // The popover's first control has the keyboard, so Tab walks its buttons.
                EXPECT_TRUE(opened->isAncestorOf(QApplication::focusWidget()));
            }
            press(Qt::Key_Escape);
            EXPECT_FALSE(opened->isVisible());
            EXPECT_EQ(QApplication::focusWidget(), c.trigger);
            EXPECT_GE(ringOfFocused(scheme), 12);
        }
    }
    // The clip menu's "Prompt info" by the keys: Down to it, Return; the popover holds the prompt.
    focusByKeyboard(clipMenu);
    press(Qt::Key_Return);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_NE(clipMenu->promptInfo(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(clipMenu->promptInfo()));
    press(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), clipMenu);
}

TEST_F(StudioKeyboard, LeftAndRightMoveThroughTheTabsWithTheRingOnTheChosenOne) {
    focusByKeyboard(shell->tabBar());
    for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        useScheme(scheme);
        press(Qt::Key_Right);
        EXPECT_EQ(shell->tab(), shell::StudioTab::render);
        const QRect item = shell->tabBar()->itemRect(shell::StudioTab::render);
        const QImage image = grabImage(*shell->tabBar());
        // The ring runs just inside the chosen item's capsule, white on its accent fill.
        EXPECT_TRUE(colorsClose(image.pixelColor(item.center().x(), item.top() + 2), Qt::white, 60));
        if (scheme == platform::ColorScheme::light)
            writeScreenshots(window, "studio-keyboard-render-tab");
        press(Qt::Key_Left);
        EXPECT_EQ(shell->tab(), shell::StudioTab::mixer);
        EXPECT_EQ(QApplication::focusWidget(), shell->tabBar());
    }
}

TEST_F(StudioKeyboard, SpacePlaysAndStopsTheTransportAndTypesASpaceInThePrompt) {
    const auto level = [&] {
        const auto heard = harness().pump(8192);
        return velmo::test::goertzel_amplitude(heard, kTone, kRate);
    };
    // From a focused button (Return is the key that presses it) and from the gain slider alike.
    for (QWidget* focus :
         {static_cast<QWidget*>(drums()->muteButton()), static_cast<QWidget*>(drums()->gainSlider())}) {
        SCOPED_TRACE(focus->metaObject()->className());
        const bool muted = controller().session().trackState(model::TrackID::drums).muted;
        focusByKeyboard(focus);
        EXPECT_LT(level(), 1e-4);
        press(Qt::Key_Space);
        EXPECT_TRUE(controller().isPlaying());
        level();  // the start's fade-in
        EXPECT_GT(level(), 0.05);
        press(Qt::Key_Space);
        EXPECT_FALSE(controller().isPlaying());
        level();  // the stop's fade-out
        EXPECT_LT(level(), 1e-4);
        EXPECT_EQ(controller().session().trackState(model::TrackID::drums).muted, muted)
            << "Space pressed the focused control too";
    }
    // In the prompt field Space is a space.
    QLineEdit* prompt = drums()->promptField()->lineEdit();
    focusByKeyboard(prompt);
    prompt->setText(QStringLiteral("warm"));
    prompt->end(false);
    press(Qt::Key_Space);
    EXPECT_EQ(prompt->text(), QStringLiteral("warm "));
    EXPECT_FALSE(controller().isPlaying());
}

}  // namespace
}  // namespace velmo::entry::test
