#pragma once

// The editor of one track's clip: its waveform, darkened outside the loop region, the region's outline and
// two handles, the track's section as a dashed overlay, the playhead, and above it a caption with the loop's
// length in seconds and bars. Dragging on the waveform edits the loop region (selection mode loop) or the
// section (selection mode section), snapped to the note grid; hovering shows the move cursor inside the
// range and the resize cursor over its edges and outside it.
//
// The strip is controlled: the owner sets the clip, the music grid, the mode and the committed section, and
// takes the edits from the signals. It never calls the controller itself:
// - changed(): the loop region while a loop drag runs, at most once every 0.07 s, and once more at its end
//   (the owner moves the engine's loop window with it);
// - sectionChanged(): once at the end of a section drag, with the section fitted to whole bars or none when
//   the loop region cannot hold one (the owner clears the track's section then);
// - trimChanged(): every time the strip writes the loop region it shows (during a drag, and when a new clip
//   arrives), so the owner's copy always shows what the strip shows.
//
// The envelope loads in the background once per clip; a load for a clip that was replaced meanwhile is
// dropped.
//
// Thread: GUI.

#include "model/Clip.h"
#include "model/MusicContext.h"
#include "model/SessionEnums.h"
#include "model/TrackState.h"
#include "model/Trim.h"
#include "playback/MixerPlaybackPresentation.h"
#include "views/track/LoopRegionEditor.h"
#include "waveform/WaveformEnvelope.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPainter;

namespace velmo::waveform {
class WaveformLoader;
}

namespace velmo::views::track {

class TrackPlayheadOverlay;

class WaveformStrip : public QWidget {
    Q_OBJECT

public:
    using HoverCursor = LoopRegionEditor::HoverCursor;
    using DragTarget = LoopRegionEditor::DragTarget;
    // Seconds on a monotonic clock; tests inject their own to time the drag throttle.
    using Clock = std::function<double()>;

    static constexpr int kWaveformHeight = 54;
    static constexpr int kCaptionSpacing = 2;
    // The loop region reaches the engine at most this often while a drag runs.
    static constexpr double kCommitIntervalSeconds = 0.07;

    WaveformStrip(model::TrackID track, playback::MixerPlaybackPresentation& playback,
                  QWidget* parent = nullptr);
    ~WaveformStrip() override;

    // The track's clip; none empties the strip. A clip with a new id resets the shown loop region to its own
    // and loads its waveform; the same clip with a new loop region shows that region unless a drag is under
    // way (the drag's own region wins then).
    void setClip(const std::optional<model::Clip>& clip);
    // Shows a track as a card does: its clip on the clip's own grid (the session's music while it has none),
    // its selection mode and its committed section.
    void showTrack(const model::TrackState& state, const model::MusicContext& sessionMusic);
    // The tempo and bar grid the caption and the snapping use: the clip's own context, or the session's when
    // the track has no clip.
    void setContext(const model::MusicContext& context);
    // The studio look: palette colours, and placeholder bars while there is no waveform.
    void setStudio(bool studio);
    void setMode(model::SelectionMode mode);
    // The track's committed section.
    void setSection(const std::optional<model::Trim>& section);
    void setClock(Clock clock);

    const std::optional<model::Clip>& clip() const { return clip_; }
    model::Trim trim() const { return trim_; }
    // The section drawn now: while a section drag runs the one it would commit (none when the loop region
    // cannot hold one), else the committed one.
    std::optional<model::Trim> shownSection() const;
    std::optional<QString> caption() const;
    bool isDragging() const { return dragTarget_.has_value(); }
    std::optional<DragTarget> dragTarget() const { return dragTarget_; }
    std::optional<HoverCursor> hoverCursor() const { return hoverCursor_; }
    const waveform::Envelope& envelope() const;
    // The waveform area (54 px high, below the caption): it takes the pointer.
    QWidget* waveformArea() const { return area_; }
    TrackPlayheadOverlay* playheadOverlay() const { return playhead_; }

    // "%.2fs · %.2f bars" of the loop region, then "  ·  section N bar(s)" when a section is shown; none
    // without a clip.
    static std::optional<QString> lengthCaption(bool hasClip, const model::MusicContext& context,
                                                const model::Trim& trim,
                                                const std::optional<model::Trim>& section);

signals:
    void trimChanged(const velmo::model::Trim& trim);
    void changed(const velmo::model::Trim& trim);
    void sectionChanged(const std::optional<velmo::model::Trim>& section);

private:
    friend class WaveformArea;

    void dragChanged(QPointF start, QPointF location, double width);
    void sectionDragChanged(double location, double startLocation, double shift, double tolerance);
    void dragEnded();
    void hoverChanged(std::optional<double> x, double width);
    void setHoverCursor(std::optional<HoverCursor> cursor);
    void writeTrim(const model::Trim& trim);
    void applyLook();
    void refreshCaption();
    // The area's backdrop under the playhead: the card's fill, the rounded background, the waveform and the
    // loop region's layers.
    void paintArea(QPainter& painter) const;

    model::TrackID track_;
    std::optional<model::Clip> clip_;
    model::MusicContext context_;
    bool studio_ = false;
    model::SelectionMode mode_ = model::SelectionMode::loop;
    std::optional<model::Trim> section_;
    model::Trim trim_;
    std::optional<DragTarget> dragTarget_;
    model::Trim dragAnchorTrim_;
    std::optional<model::Trim> draggingSection_;
    double lastEngineCommit_;
    std::optional<HoverCursor> hoverCursor_;
    Clock clock_;

    QLabel* caption_;
    QWidget* area_;
    TrackPlayheadOverlay* playhead_;
    waveform::WaveformLoader* loader_;
};

}  // namespace velmo::views::track
