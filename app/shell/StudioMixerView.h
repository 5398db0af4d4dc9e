#pragma once

// The mixer view as the application shows it: the studio presentation, whose content is the studio shell,
// with the global harmony controls and the model picker on. The sign-in gate builds one for a signed-in user
// with a controller of its own making and the generation client that controller was made with (the shell's
// library asks it for the user's assets); the view then owns the controller.
//
// Thread: GUI.

#include "views/standard/MixerView.h"

#include <memory>

namespace velmo::gateway {
class GenerationClient;
}

namespace velmo::shell {

std::unique_ptr<views::standard::MixerView> makeStudioMixerView(
    std::unique_ptr<playback::MixerController> controller,
    std::shared_ptr<const gateway::GenerationClient> client, QWidget* parent = nullptr);

}  // namespace velmo::shell
