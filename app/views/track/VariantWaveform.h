#pragma once

// The small waveform of a candidate clip (a variation offered for audition, or a separated stem): the filled
// envelope of its file, 40 px high and as wide as its parent allows, and the track's moving playhead on top
// while the caller marks this candidate as the one playing. Nothing is drawn while the file loads or when it
// cannot be read (no placeholder bars).
//
// The envelope loads in the background while the view is shown: when it appears, and again when it is handed
// a clip with a new id. A new clip clears the picture at once; hiding the view drops a load under way, and a
// load for a clip that was replaced meanwhile is dropped. A candidate that is never shown is never decoded.
//
// Thread: GUI.

#include "model/Clip.h"
#include "model/SessionEnums.h"
#include "playback/MixerPlaybackPresentation.h"
#include "waveform/WaveformEnvelope.h"

#include <QWidget>

#include <optional>

namespace velmo::views::kit {
class WaveformCanvas;
}
namespace velmo::waveform {
class WaveformLoader;
}

namespace velmo::views::track {

class TrackPlayheadOverlay;

class VariantWaveform : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 40;

    VariantWaveform(model::TrackID track, playback::MixerPlaybackPresentation& playback,
                    QWidget* parent = nullptr);

    // The candidate shown; a clip with another id than the one shown reloads the picture (at once while the
    // view is shown, else when it appears).
    void setClip(const model::Clip& clip);
    // Whether the track's playhead shows: set for the candidate that is playing.
    void setShowsPlayhead(bool showsPlayhead);

    const std::optional<model::Clip>& clip() const { return clip_; }
    bool showsPlayhead() const { return showsPlayhead_; }
    const waveform::Envelope& envelope() const;
    TrackPlayheadOverlay* playheadOverlay() const { return playhead_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyLook();
    void loadClip();

    std::optional<model::Clip> clip_;
    bool showsPlayhead_ = false;
    kit::WaveformCanvas* canvas_;
    TrackPlayheadOverlay* playhead_;
    waveform::WaveformLoader* loader_;
};

}  // namespace velmo::views::track
