// The studio's own tab screens.

#include "shell/ShellTabScreens.h"

#include "shell/StudioSettingsView.h"

namespace velmo::shell {

ShellTabScreen makeStudioTabScreen(StudioTab tab, const ShellContext&) {
    switch (tab) {
        case StudioTab::settings:
            return {new StudioSettingsView, {}, {}};
        // The mixer page and the render and audio screens are built beside the shell; until they join it
        // these tabs show the shell's bare background.
        case StudioTab::mixer:
        case StudioTab::render:
        case StudioTab::audio:
            break;
    }
    return {};
}

}  // namespace velmo::shell
