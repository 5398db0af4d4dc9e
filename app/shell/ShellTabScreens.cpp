// The studio's own tab screens.

#include "shell/ShellTabScreens.h"

#include "shell/StudioSettingsView.h"
#include "views/library/StudioAudioLibraryView.h"
#include "views/render/StudioRenderView.h"
#include "views/studio/StudioMixerView.h"

namespace velmo::shell {

namespace {

// A screen with the tab hooks of its own, reached through the widget the shell owns.
template <typename Screen>
ShellTabScreen withHooks(Screen* screen) {
    // Both hooks capture the bare pointer, so neither may be called once the widget has been
    // deleted.
    return {screen, [screen] { screen->activated(); }, [screen] { screen->deactivated(); }};
}

}  // namespace

// Each call builds a new screen without a parent, so the caller must take ownership of the widget.
ShellTabScreen makeStudioTabScreen(StudioTab tab, const ShellContext& context) {
    switch (tab) {
        case StudioTab::settings:
            // Settings and the mixer get empty hooks. Calling an empty std::function throws, so a
            // hook has to be tested before it is called.
            return {new StudioSettingsView, {}, {}};
        case StudioTab::render:
            return withHooks(new views::render::StudioRenderView(context.controller, context.renderStore));
        case StudioTab::audio:
            return withHooks(
                new views::library::StudioAudioLibraryView(context.controller, context.libraryStore));
        case StudioTab::mixer:
            return {new views::studio::StudioMixerView(context.controller, context.showsGlobalHarmonyControls,
                                                       context.showsModelPicker),
                    {},
                    {}};
    }
    // Reached only by a value outside the four tabs; the widget is then null.
    return {};
}

}  // namespace velmo::shell
