#pragma once

// How the shell gets the screen of each tab. The shell asks a factory once per tab, when it is built, and
// keeps the four screens for its whole life; it tells a screen activated() each time its tab is shown and
// deactivated() each time it is left, always in pairs. The application's factory builds the studio's real
// screens; tests hand the shell stand-ins that record the hooks.
//
// Thread: GUI.

#include "shell/StudioTab.h"

#include <QWidget>

#include <functional>

namespace velmo::playback {
class MixerController;
}
namespace velmo::render {
class RenderStore;
}
namespace velmo::library {
class AudioLibraryStore;
}

namespace velmo::shell {

// What a tab's screen is built from: the shell's controller and flags, and its two stores, all of which
// outlive every screen.
struct ShellContext {
    playback::MixerController& controller;
    bool showsGlobalHarmonyControls;
    bool showsModelPicker;
    render::RenderStore& renderStore;
    library::AudioLibraryStore& libraryStore;
};

// One tab's screen as the shell sees it. The shell takes ownership of `widget`; either hook may be empty.
struct ShellTabScreen {
    QWidget* widget = nullptr;
    std::function<void()> activated;
    std::function<void()> deactivated;
};

using ShellTabScreenFactory = std::function<ShellTabScreen(StudioTab, const ShellContext&)>;

// The studio's own screens: the mixer page, the render screen, the audio library and the settings.
ShellTabScreen makeStudioTabScreen(StudioTab tab, const ShellContext& context);

}  // namespace velmo::shell
