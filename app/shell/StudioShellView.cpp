// The shell's layout, its stores and its tab hooks.

#include "shell/StudioShellView.h"

#include "library/AudioLibraryStore.h"
#include "library/GenerationLibraryClient.h"
#include "playback/MixerController.h"
#include "render/RenderStore.h"
#include "render/VelmoTrackRenderer.h"
#include "shell/StudioShellHeader.h"
#include "shell/StudioTabBar.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"

#include <QPainter>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velmo::shell {

using views::kit::StudioPalette;

namespace {

// The hairline under the header.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        views::kit::followColorScheme(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // One scheme is read for both fills, so the border is always laid over the background that
        // belongs to it.
        const auto scheme = views::kit::currentScheme();
        // The dark border is translucent: it lands on the shell's background.
        painter.fillRect(rect(), StudioPalette::background.resolve(scheme));
        painter.fillRect(rect(), StudioPalette::border.resolve(scheme));
    }
};

// The enumerators count from 0 in declaration order, so mixer is slot 0 and settings slot 3, the
// last of the four in screens_. A fifth tab needs a larger array.
std::size_t indexOf(StudioTab tab) {
    return static_cast<std::size_t>(tab);
}

}  // namespace

std::unique_ptr<render::RenderStore> StudioShellView::makeRenderStore() {
    return std::make_unique<render::RenderStore>(std::make_shared<render::VelmoTrackRenderer>(),
                                                 render::RenderStore::kDebounceInterval);
}

std::unique_ptr<library::AudioLibraryStore> StudioShellView::makeLibraryStore(
    std::shared_ptr<const gateway::GenerationClient> client) {
    return std::make_unique<library::AudioLibraryStore>(
        library::libraryClientFor(std::move(client)), library::AudioLibraryStore::kDefaultPageSize,
        library::AudioLibraryStore::kDefaultMaxConcurrentDownloads);
}

// Both stores are made in the initialiser list because the screens built below are handed
// references to them.
StudioShellView::StudioShellView(playback::MixerController& controller,
                                 std::shared_ptr<const gateway::GenerationClient> client,
                                 bool showsGlobalHarmonyControls, bool showsModelPicker, QWidget* parent,
                                 const ShellTabScreenFactory& screens)
    : QWidget(parent), renderStore_(makeRenderStore()), libraryStore_(makeLibraryStore(std::move(client))) {
    header_ = new StudioShellHeader(controller, this);
    divider_ = new Divider(this);
    tabBar_ = new StudioTabBar(this);
    stack_ = new QStackedWidget(this);

    // The context is a local that ends with the constructor: a screen may keep the controller and
    // the stores it refers to, but not the address of the context itself.
    const ShellContext context{controller, showsGlobalHarmonyControls, showsModelPicker, *renderStore_,
                               *libraryStore_};
    for (const auto tab : model::allCases<StudioTab>()) {
        auto screen = screens(tab, context);
        // A factory may leave a tab without a widget; an empty page stands in, so screen() and the
        // stack have a real widget for each tab.
        if (!screen.widget)
            screen.widget = new QWidget;
        // The stack becomes the widget's owner, and screens_ keeps a plain pointer to it beside
        // the tab's hooks.
        stack_->addWidget(screen.widget);
        screens_[indexOf(tab)] = std::move(screen);
    }
    stack_->setCurrentWidget(screen(tab_));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(divider_);
    column->addWidget(tabBar_);
    column->addWidget(stack_, 1);

    // The bar only asks for a tab. setTab() answers by calling setCurrentTab(), which emits
    // nothing, so the two cannot loop.
    connect(tabBar_, &StudioTabBar::tabChosen, this, &StudioShellView::setTab);
    views::kit::followColorScheme(this);
}

// Members are destroyed before the QWidget base deletes its children, so without the explicit
// delete the screens would still exist when the stores were gone. The deactivated hook runs first,
// while its screen and the stores are all there.
StudioShellView::~StudioShellView() {
    if (active_) {
        active_ = false;
        if (auto& hook = entry(tab_).deactivated)
            hook();
    }
    // The screens hold the stores and the controller by reference: they go before the stores do.
    delete stack_;
    stack_ = nullptr;
}

ShellTabScreen& StudioShellView::entry(StudioTab tab) {
    return screens_[indexOf(tab)];
}

QWidget* StudioShellView::screen(StudioTab tab) const {
    return screens_[indexOf(tab)].widget;
}

// The leaving screen's hook runs while tab() still names the old tab. By the time the new screen's
// hook runs, tab(), the bar and the stack have all moved on, and tabChanged() comes last. Before
// the first showing no hooks run, but the tab still changes and the signal is still sent.
void StudioShellView::setTab(StudioTab tab) {
    if (tab == tab_)
        return;
    const auto previous = tab_;
    if (active_) {
        if (auto& hook = entry(previous).deactivated)
            hook();
    }
    tab_ = tab;
    tabBar_->setCurrentTab(tab);
    stack_->setCurrentWidget(screen(tab));
    if (active_) {
        if (auto& hook = entry(tab).activated)
            hook();
    }
    emit tabChanged(tab);
}

// Returns true for the tab already shown as well, although setTab() then does nothing.
bool StudioShellView::selectTab(const QString& rawValue) {
    const auto tab = model::fromRawValue<StudioTab>(rawValue);
    if (!tab)
        return false;
    setTab(*tab);
    return true;
}

void StudioShellView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first showing activates the Mixer tab; a window coming back from being minimised is the same
    // visit, not a new one.
    if (active_)
        return;
    active_ = true;
    // This is the tab chosen by now: if setTab(StudioTab::audio) ran before the first showing,
    // Audio hears activated() and Mixer hears nothing.
    if (auto& hook = entry(tab_).activated)
        hook();
}

void StudioShellView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), StudioPalette::background.current());
}

}  // namespace velmo::shell
