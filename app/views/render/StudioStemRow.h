#pragma once

// One track on the Render tab: "Track N", its stem's status, the stem's length and format, the waveform of
// the track's clip, and the action that fits the status (Render, a spinner while queued or rendering,
// Re-render, Retry). A row that is ready with a file carries the accent outline, shows its waveform at full
// strength and can be dragged out as the stem file.
//
// Thread: GUI.

#include "model/Clip.h"
#include "model/SessionEnums.h"
#include "render/RenderOutput.h"
#include "views/library/CardFrame.h"

#include <optional>

class QLabel;

namespace velmo::views::kit {
class DraggableFile;
class StudioButton;
}  // namespace velmo::views::kit

namespace velmo::views::render {

class StemStatusBadge;
class StemWaveform;

class StudioStemRow : public library::CardFrame {
    Q_OBJECT

public:
    static constexpr int kProgressBlockWidth = 96;

    explicit StudioStemRow(model::TrackID track, QWidget* parent = nullptr);

    // The track's clip (none without one) and its output in the render store.
    void setState(const std::optional<model::Clip>& clip, const velmo::render::RenderOutput& output);

    model::TrackID track() const { return track_; }
    const velmo::render::RenderOutput& output() const { return output_; }
    // Ready, with a stem file to offer.
    bool isReadyWithFile() const;

    // The row's parts, for the screen's tests.
    QLabel* titleLabel() const { return title_; }
    StemStatusBadge* badge() const { return badge_; }
    QLabel* detailLabel() const { return detail_; }
    StemWaveform* waveform() const { return waveform_; }
    // The one button shown for the status ("Render", "Re-render" or "Retry"), or null.
    kit::StudioButton* actionButton() const;
    // The spinner and "Queued…"/"Printing…" while queued or rendering; hidden otherwise.
    QWidget* progressBlock() const { return progress_; }
    QLabel* progressLabel() const { return progressLabel_; }

signals:
    void renderRequested();

private:
    model::TrackID track_;
    std::optional<model::Clip> clip_;
    velmo::render::RenderOutput output_;

    QLabel* title_ = nullptr;
    StemStatusBadge* badge_ = nullptr;
    QLabel* detail_ = nullptr;
    StemWaveform* waveform_ = nullptr;
    kit::StudioButton* render_ = nullptr;
    kit::StudioButton* rerender_ = nullptr;
    kit::StudioButton* retry_ = nullptr;
    QWidget* progress_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    kit::DraggableFile* drag_ = nullptr;
};

}  // namespace velmo::views::render
