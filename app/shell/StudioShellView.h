#pragma once

// The screen a signed-in user works in: the header (logo mark, wordmark, transport badge), a hairline
// divider, and four tabs, Mixer, Render, Audio and Settings, on the background colour. A new shell shows the
// Mixer tab.
//
// The shell owns the studio's two long-lived stores: the stem render store and the audio library store, made
// once when the shell is built and released with it, so finished stems, library pages and cached downloads
// survive every change of tab. The controller belongs to the mixer view that builds the shell and outlives
// it.
//
// Tab hooks: the shown tab's screen hears activated() when the shell is first shown, and on every change of
// tab the screen being left hears deactivated() before the chosen one hears activated(). When the shell goes
// away the shown screen hears deactivated() first, then the screens go, then the stores. Hiding and showing
// the window (minimising it) runs no hooks, so a screen never hears the same hook twice in a row.
//
// Thread: GUI.

#include "shell/ShellTabScreens.h"
#include "shell/StudioTab.h"

#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QStackedWidget;

namespace velmo::gateway {
class GenerationClient;
}

namespace velmo::shell {

class StudioShellHeader;
class StudioTabBar;

class StudioShellView final : public QWidget {
    Q_OBJECT

public:
    // The generation client is the one the controller generates with; the library store lists, downloads
    // and stars through it.
    StudioShellView(playback::MixerController& controller,
                    std::shared_ptr<const gateway::GenerationClient> client, bool showsGlobalHarmonyControls,
                    bool showsModelPicker, QWidget* parent = nullptr,
                    const ShellTabScreenFactory& screens = makeStudioTabScreen);
    ~StudioShellView() override;

    // The stores the shell was built with: a renderer of the native engine with a 0.3 s sync debounce; the
    // gateway client, ten assets a page and three downloads at once.
    static std::unique_ptr<render::RenderStore> makeRenderStore();
    static std::unique_ptr<library::AudioLibraryStore> makeLibraryStore(
        std::shared_ptr<const gateway::GenerationClient> client);

    StudioTab tab() const { return tab_; }
    void setTab(StudioTab tab);
    // Shows the tab named by `rawValue`; a name that is no tab's changes nothing and returns false.
    bool selectTab(const QString& rawValue);

    render::RenderStore& renderStore() { return *renderStore_; }
    library::AudioLibraryStore& libraryStore() { return *libraryStore_; }
    QWidget* screen(StudioTab tab) const;

    StudioShellHeader* header() const { return header_; }
    StudioTabBar* tabBar() const { return tabBar_; }
    QWidget* divider() const { return divider_; }

signals:
    void tabChanged(velmo::shell::StudioTab tab);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ShellTabScreen& entry(StudioTab tab);

    std::unique_ptr<render::RenderStore> renderStore_;
    std::unique_ptr<library::AudioLibraryStore> libraryStore_;
    std::array<ShellTabScreen, 4> screens_;
    StudioTab tab_ = StudioTab::mixer;
    // Whether the shown tab's screen has heard activated() without its deactivated() yet.
    bool active_ = false;

    StudioShellHeader* header_ = nullptr;
    QWidget* divider_ = nullptr;
    StudioTabBar* tabBar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
};

}  // namespace velmo::shell
