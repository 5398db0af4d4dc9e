// Assembling the application's mixer view around the studio shell.

#include "shell/StudioMixerView.h"

#include "playback/MixerController.h"
#include "shell/StudioShellView.h"

namespace velmo::shell {

std::unique_ptr<views::standard::MixerView> makeStudioMixerView(
    std::unique_ptr<playback::MixerController> controller,
    std::shared_ptr<const gateway::GenerationClient> client, QWidget* parent) {
    // The lambda holds its own share of the client, so the client outlives this call for as long
    // as the lambda or a copy of it exists. Each shell it builds is passed that same client. The
    // return type is spelled out to yield a QWidget* rather than a StudioShellView*.
    const auto buildShell = [client = std::move(client)](playback::MixerController& owned,
                                                         bool showsGlobalHarmonyControls,
                                                         bool showsModelPicker) -> QWidget* {
        return new StudioShellView(owned, client, showsGlobalHarmonyControls, showsModelPicker);
    };
    return std::make_unique<views::standard::MixerView>(
        std::move(controller), true, true, views::standard::MixerPresentation::studio, buildShell, parent);
}

}  // namespace velmo::shell
