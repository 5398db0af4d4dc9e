#pragma once

// The Render tab: an explanation with "Render all", then one row per track (always four, in track order) that
// shows the stem's state in the render store and offers the action that fits it. The screen keeps the store
// in step with the session: a sync at once each time the tab is shown, a debounced sync whenever what a stem
// depends on changes while it is shown, and everything cancelled when it is left.
//
// The shell creates the screen once with its controller and its render store, both of which outlive it, and
// calls activated() each time the Render tab is shown and deactivated() each time it is left. Showing the tab
// stops the mixer's playback.
//
// Thread: GUI.

#include "playback/MixerController.h"
#include "render/RenderStore.h"
#include "views/library/StudioTabScreen.h"

#include <array>

class QLabel;

namespace velmo::views::kit {
class StudioButton;
}

namespace velmo::views::render {

class StudioStemRow;

class StudioRenderView : public library::StudioTabScreen {
    Q_OBJECT

public:
    StudioRenderView(playback::MixerController& controller, velmo::render::RenderStore& store,
                     QWidget* parent = nullptr);
    ~StudioRenderView() override;

    // The Render tab was shown: a playing mixer stops (without restarting its loops), a pending debounced
    // sync is dropped and the store syncs with the session at once.
    void activated() override;
    // The Render tab was left: the store cancels its queue, its pending sync and its running render.
    void deactivated() override;
    bool isActive() const { return active_; }

    // The screen's parts, for tests.
    QLabel* explanationLabel() const { return explanation_; }
    kit::StudioButton* renderAllButton() const { return renderAll_; }
    StudioStemRow* row(model::TrackID track) const;

private:
    void buildLayout();
    void refreshRows();
    void followSession();

    playback::MixerController& controller_;
    velmo::render::RenderStore& store_;
    bool active_ = false;
    // The change key last seen while shown; only a different one schedules a sync.
    QString changeKey_;

    QLabel* explanation_ = nullptr;
    kit::StudioButton* renderAll_ = nullptr;
    std::array<StudioStemRow*, 4> rows_{};
};

}  // namespace velmo::views::render
