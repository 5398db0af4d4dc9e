#pragma once

// One track's playhead: a 2 px line across the whole height at the track's position in its clip, drawn
// whenever the controller publishes a snapshot that holds a playhead for the track and nothing otherwise. It
// lets every pointer event through to the view below.
//
// The 30 Hz snapshots repaint only the old and the new line. Over a see-through overlay Qt repaints every
// widget under those few pixels, up to the window, so an owner whose layers the overlay covers whole hands it
// a backdrop: the overlay keeps the backdrop as a picture, draws it under its line itself and is opaque, and
// a moving line then repaints this one widget from pixels already drawn. The owner says when what the
// backdrop draws has changed. Qt draws a widget whose graphics effect is on into a picture of its own and
// leaves out of the window whatever opaque children cover, so under such an ancestor (a faded card) the
// overlay paints the same pixels see-through.
//
// Thread: GUI.

#include "model/SessionEnums.h"
#include "playback/MixerPlaybackPresentation.h"
#include "views/kit/PaintCache.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmo::views::track {

class TrackPlayheadOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr double kLineWidth = 2.0;
    // Paints, in the overlay's coordinates, every pixel of what lies under the line.
    using Backdrop = std::function<void(QPainter&)>;

    TrackPlayheadOverlay(model::TrackID track, playback::MixerPlaybackPresentation& playback,
                         QWidget* parent = nullptr);

    void setColor(const QColor& color);
    // Makes the overlay opaque over the picture `backdrop` paints.
    void setBackdrop(Backdrop backdrop);
    // What the backdrop paints changed: the picture is drawn again at the next paint.
    void backdropChanged();
    // The playhead shown now, 0…1 of the clip; none when the snapshot has none for the track.
    std::optional<double> playhead() const { return playhead_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void follow(const playback::MixerPlaybackSnapshot& snapshot);
    void followAncestorEffects();
    void updateOpaque();

    model::TrackID track_;
    QColor color_;
    std::optional<double> playhead_;
    Backdrop backdrop_;
    quint64 backdropRevision_ = 0;
    kit::PaintCache<quint64> backdropPicture_;
};

}  // namespace velmo::views::track
