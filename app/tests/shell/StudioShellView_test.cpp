// The studio shell: its tabs and their hooks, the stores it keeps for the studio's life, and the header's
// brand and transport badge in both schemes.

#include "support/screens/ScreenTestSupport.h"

#include "library/AudioLibraryStore.h"
#include "render/RenderStore.h"
#include "shell/StudioShellHeader.h"
#include "shell/StudioShellView.h"
#include "shell/StudioTabBar.h"
#include "shell/StudioTransportBadge.h"
#include "support/playback/PlaybackHarness.h"
#include "views/kit/StudioPalette.h"
#include "views/library/StudioAudioLibraryView.h"
#include "views/render/StudioRenderView.h"
#include "views/studio/StudioMixerView.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWindow>

namespace velmo::shell::test {
namespace {

using namespace velmo::test::screens;
using platform::ColorScheme;
using views::kit::StudioPalette;

// Stand-in screens that write every hook they hear into one log, as "+mixer" and "-mixer".
struct HookLog {
    // One list for every screen the factory makes, so the order of hooks across different tabs can
    // be checked.
    QStringList entries;

    // The returned factory and the hooks it hands out keep a pointer to this log, so the log must
    // outlive the shell. The tests get this by declaring the log before the shell, since locals
    // are destroyed in reverse order.
    ShellTabScreenFactory factory() {
        return [this](StudioTab tab, const ShellContext&) {
            const auto name = model::rawValue(tab);
            auto* widget = new QWidget;
            widget->setObjectName(name);
            return ShellTabScreen{widget, [this, name] { entries << QLatin1Char('+') + name; },
                                  [this, name] { entries << QLatin1Char('-') + name; }};
        };
    }
    // Empties the log as it returns it, so each assertion sees just the hooks that ran since the
    // previous call. An empty result therefore means that the last step ran none.
    QStringList take() {
        auto taken = entries;
        entries.clear();
        return taken;
    }
};

class StudioShell : public ScreenTest {
protected:
    // Returns a shell that is sized but not shown, because several tests check what happens before
    // the first show. The caller holds the sole owning pointer, so reset() is the moment of
    // teardown.
    std::unique_ptr<StudioShellView> makeShell(const ShellTabScreenFactory& screens) {
        auto shell = std::make_unique<StudioShellView>(harness.controller(), harness.sharedClient(), true,
                                                       true, nullptr, screens);
        shell->resize(900, 600);
        return shell;
    }
    void clickTab(StudioShellView& shell, StudioTab tab) {
        // itemRect() is in the tab bar's own coordinates, which is why the bar, not the shell, is
        // the target of the click.
        clickThroughWindow(*shell.tabBar(), shell.tabBar()->itemRect(tab).center());
    }

    // A fixture member, so the controller and client lent to the shell outlive every shell a test
    // body creates.
    velmo::test::PlaybackHarness harness;
};

// Raw values are matched exactly: "Mixer" fails on case and " mixer" on its leading space, and
// "library" is no alias of the audio tab.
TEST(StudioTabNames, OnlyAnExactRawValueNamesATab) {
    const std::pair<QString, std::optional<StudioTab>> cases[] = {
        {"mixer", StudioTab::mixer}, {"render", StudioTab::render},
        {"audio", StudioTab::audio}, {"settings", StudioTab::settings},
        {"Mixer", std::nullopt},     {"MIXER", std::nullopt},
        {" mixer", std::nullopt},    {"", std::nullopt},
        {"library", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(model::fromRawValue<StudioTab>(text), expected);
    }
    // The order matters as well as the set: the arrow key test below relies on settings following
    // audio.
    EXPECT_EQ(model::allCases<StudioTab>(),
              (QList<StudioTab>{StudioTab::mixer, StudioTab::render, StudioTab::audio, StudioTab::settings}));
    QStringList labels;
    for (const auto tab : model::allCases<StudioTab>())
        labels << tabLabel(tab) + QLatin1Char('/') + tabSymbol(tab);
    EXPECT_EQ(labels, (QStringList{"Mixer/slider.horizontal.3", "Render/waveform", "Audio/music.note.list",
                                   "Settings/gearshape"}));
}

// Follows one shell from construction to destruction. The log is drained after each step, so a
// hook that is missing, extra or out of order shows up at the step that caused it.
TEST_F(StudioShell, TabHooksComeInPairsOldTabFirstAndTheShownTabIsLeftOnTeardown) {
    HookLog log;
    auto shell = makeShell(log.factory());
    EXPECT_EQ(shell->tab(), StudioTab::mixer);
    EXPECT_TRUE(log.take().isEmpty()) << "nothing is activated before the shell is shown";

    showWindow(*shell);
    EXPECT_EQ(log.take(), QStringList{"+mixer"});

    clickTab(*shell, StudioTab::render);
    EXPECT_EQ(shell->tab(), StudioTab::render);
    // The old tab is left before the new one is entered, so two tabs are never active at once.
    EXPECT_EQ(log.take(), (QStringList{"-mixer", "+render"}));
    EXPECT_EQ(shell->tabBar()->currentTab(), StudioTab::render);
    EXPECT_TRUE(shell->screen(StudioTab::render)->isVisible());
    EXPECT_FALSE(shell->screen(StudioTab::mixer)->isVisible());

    clickTab(*shell, StudioTab::render);
    EXPECT_TRUE(log.take().isEmpty()) << "choosing the shown tab again runs nothing";

    // A name that is no tab's selects nothing, whatever it resembles.
    EXPECT_FALSE(shell->selectTab("Audio"));
    EXPECT_FALSE(shell->selectTab(""));
    EXPECT_EQ(shell->tab(), StudioTab::render);
    EXPECT_TRUE(log.take().isEmpty());

    EXPECT_TRUE(shell->selectTab("audio"));
    shell->tabBar()->setFocus();
    QTest::keyClick(shell->tabBar(), Qt::Key_Right);
    EXPECT_EQ(shell->tab(), StudioTab::settings);
    // One drain covers two changes: selectTab("audio") gives "-render" and "+audio", then the
    // right arrow key gives "-audio" and "+settings".
    EXPECT_EQ(log.take(), (QStringList{"-render", "+audio", "-audio", "+settings"}));

    // Minimising and restoring the window is the same visit of the same tab.
    shell->showMinimized();
    // Lets the window state change be delivered before the window is hidden. Otherwise a hook
    // wrongly tied to minimising could go unnoticed.
    QApplication::processEvents();
    shell->hide();
    shell->showNormal();
    QApplication::processEvents();
    EXPECT_TRUE(log.take().isEmpty());

    // Teardown: the shown screen is left while the screens and stores still exist, then the screens go
    // before the stores.
    QStringList order;
    // These handlers refer to `order`, which is declared after the shell and would be destroyed
    // before it at the end of the test. The explicit reset() below ends the shell while the list
    // still exists.
    QObject::connect(&shell->renderStore(), &QObject::destroyed, [&] { order << "render store"; });
    QObject::connect(&shell->libraryStore(), &QObject::destroyed, [&] { order << "library store"; });
    QObject::connect(shell->screen(StudioTab::settings), &QObject::destroyed, [&] { order << "screen"; });
    shell.reset();
    // The hook is logged during the reset, and settings is the one tab left, because the others
    // were already left when the tab changed.
    EXPECT_EQ(log.take(), QStringList{"-settings"});
    // first() must not be called on an empty list, so the test stops here if nothing was recorded.
    ASSERT_FALSE(order.isEmpty());
    // Just the screen's place is fixed. The two stores may go in either order after it.
    EXPECT_EQ(order.first(), "screen");
    EXPECT_TRUE(order.contains("render store"));
    EXPECT_TRUE(order.contains("library store"));
}

TEST_F(StudioShell, AShellNeverShownRunsNoHooksOnTeardown) {
    HookLog log;
    // The shell is built and destroyed without being shown. No tab was entered, so none may be
    // left: a lone "-mixer" would break the pairing of the hooks.
    makeShell(log.factory()).reset();
    EXPECT_TRUE(log.entries.isEmpty());
}

TEST_F(StudioShell, KeepsTheSameStoresAcrossTabChangesAndEachShellHasItsOwnCacheFolder) {
    HookLog log;
    auto shell = makeShell(log.factory());
    showWindow(*shell);
    // The addresses are compared after the tour, so a store that was rebuilt on a tab change would
    // be noticed even if its contents were equal.
    auto* renderStore = &shell->renderStore();
    auto* libraryStore = &shell->libraryStore();
    // The tour starts from mixer and never picks the tab already shown, so each of the six clicks
    // is a real change. Audio and render are visited twice, which covers coming back to a tab.
    for (const auto tab : {StudioTab::render, StudioTab::audio, StudioTab::settings, StudioTab::mixer,
                           StudioTab::audio, StudioTab::render})
        clickTab(*shell, tab);
    EXPECT_EQ(&shell->renderStore(), renderStore);
    EXPECT_EQ(&shell->libraryStore(), libraryStore);

    EXPECT_EQ(renderStore->debounceInterval(), std::chrono::milliseconds(300));
    EXPECT_EQ(libraryStore->pageSize(), 10);
    EXPECT_EQ(libraryStore->maxConcurrentDownloads(), 3);
    EXPECT_TRUE(libraryStore->rows().isEmpty());
    EXPECT_FALSE(libraryStore->hasLoaded()) << "the shell lists nothing itself";

    auto other = makeShell(log.factory());
    // The expected layout is a common "korvandel-library" folder with one subfolder per shell: the
    // last path parts differ while the parents are the same.
    const QDir first(libraryStore->cacheDirectory());
    const QDir second(other->libraryStore().cacheDirectory());
    EXPECT_NE(first.path(), second.path());
    EXPECT_EQ(QFileInfo(first.path()).dir().dirName(), "korvandel-library");
    EXPECT_EQ(QFileInfo(first.path()).dir().path(), QFileInfo(second.path()).dir().path());
    // Building a shell only chooses the path. The folder must not appear on disk until something
    // needs it.
    EXPECT_FALSE(first.exists());
    EXPECT_FALSE(second.exists());
}

TEST_F(StudioShell, TheBadgeFollowsPlaybackAtAFixedWidth) {
    HookLog log;
    auto shell = makeShell(log.factory());
    showWindow(*shell);
    auto* badge = shell->header()->badge();
    EXPECT_EQ(shell->header()->wordmark()->text(), "KORVANDEL");
    EXPECT_EQ(badge->text(), "STOPPED");
    // Compared with the light variant, because this test never changes the scheme and relies on
    // the fixture starting in light.
    EXPECT_EQ(badge->textColor(), StudioPalette::secondaryInk.light);
    // Kept to compare with the geometry after the word changes: "STOPPED" and "PLAYING" differ in
    // width, and a badge sized to its text would move its neighbours.
    const auto stoppedGeometry = badge->geometry();
    EXPECT_EQ(stoppedGeometry.width(), StudioTransportBadge::kWidth);

    harness.controller().togglePlayback();
    // Lets pending updates reach the badge before its text is read.
    QApplication::processEvents();
    EXPECT_TRUE(harness.controller().isPlaying());
    EXPECT_EQ(badge->text(), "PLAYING");
    EXPECT_EQ(badge->textColor(), StudioPalette::accent.light);
    EXPECT_EQ(badge->geometry(), stoppedGeometry) << "the header does not shift";

    // The word is drawn: some pixel of the badge carries the accent colour now.
    const auto image = grabImage(*badge);
    bool accentDrawn = false;
    // Scans row by row and stops at the first pixel close to the accent. The position is left open
    // because it depends on how the font draws the word.
    for (int y = 0; y < image.height() && !accentDrawn; ++y)
        for (int x = 0; x < image.width() && !accentDrawn; ++x)
            accentDrawn = colorsClose(image.pixelColor(x, y), StudioPalette::accent.light, 12);
    EXPECT_TRUE(accentDrawn);

    harness.controller().togglePlayback();
    QApplication::processEvents();
    EXPECT_EQ(badge->text(), "STOPPED");
}

TEST_F(StudioShell, HeaderDividerAndPageTakeTheSchemesColours) {
    HookLog log;
    auto shell = makeShell(log.factory());
    showWindow(*shell);
    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        useScheme(scheme);
        const auto image = grabImage(*shell);
        const auto header = shell->header()->geometry();
        // Inside the header's leading padding, below the mark's row.
        EXPECT_TRUE(colorsClose(image.pixelColor(header.left() + 6, header.top() + 3),
                                StudioPalette::surface.resolve(scheme)));
        // Read again in each pass, like the header's and the bar's geometry, so the sampled points
        // match the image just grabbed.
        const auto divider = shell->divider()->geometry();
        // The sample below is taken on the divider's top row, which is its whole height.
        EXPECT_EQ(divider.height(), 1);
        EXPECT_TRUE(colorsClose(
            image.pixelColor(divider.left() + 4, divider.top()),
            composite(StudioPalette::border.resolve(scheme), StudioPalette::background.resolve(scheme))));
        // The page below the tab bar, left of the capsule.
        const auto bar = shell->tabBar()->geometry();
        EXPECT_TRUE(colorsClose(image.pixelColor(bar.left() + 4, bar.center().y()),
                                StudioPalette::background.resolve(scheme)));
        // The chosen tab item is filled with the accent.
        const auto item = shell->tabBar()->itemRect(StudioTab::mixer).translated(bar.topLeft());
        // Sampled 6 pixels in from the leading edge, at mid height, to stay clear of the item's
        // symbol and label.
        EXPECT_TRUE(colorsClose(image.pixelColor(item.left() + 6, item.center().y()),
                                StudioPalette::accent.resolve(scheme)));
    }
}

TEST_F(StudioShell, TheMixerRenderAndAudioTabsShowTheirScreens) {
    auto shell = makeShell(makeStudioTabScreen);
    showWindow(*shell);
    // qobject_cast gives null for an object of another class, so each check fails on a wrong
    // screen as well as on a missing one.
    EXPECT_NE(qobject_cast<views::studio::StudioMixerView*>(shell->screen(StudioTab::mixer)), nullptr);
    EXPECT_TRUE(shell->screen(StudioTab::mixer)->isVisible());
    // Render and audio are looked up before they have been visited, so their screens must exist
    // from the start, not from the first visit.
    EXPECT_NE(qobject_cast<views::render::StudioRenderView*>(shell->screen(StudioTab::render)), nullptr);
    EXPECT_NE(qobject_cast<views::library::StudioAudioLibraryView*>(shell->screen(StudioTab::audio)),
              nullptr);
    shell->setTab(StudioTab::render);
    EXPECT_TRUE(shell->screen(StudioTab::render)->isVisible());
    shell->setTab(StudioTab::audio);
    EXPECT_TRUE(shell->screen(StudioTab::audio)->isVisible());
    EXPECT_FALSE(shell->screen(StudioTab::render)->isVisible());
}

TEST_F(StudioShell, ScreenshotsOfEveryTab) {
    auto shell = makeShell(makeStudioTabScreen);
    showWindow(*shell);
    for (const auto tab : model::allCases<StudioTab>()) {
        shell->setTab(tab);
        // The raw value makes each name distinct and stable, for example "shell-mixer".
        writeScreenshots(*shell, QStringLiteral("shell-") + model::rawValue(tab));
    }
}

}  // namespace
}  // namespace velmo::shell::test
