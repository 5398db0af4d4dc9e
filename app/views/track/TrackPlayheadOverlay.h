#pragma once

// One track's playhead: a 2 px line across the whole height at the track's position in its clip, drawn
// whenever the controller publishes a snapshot that holds a playhead for the track and nothing otherwise. It
// lets every pointer event through to the view below. The line starts on the device pixel nearest to the
// position, so a snapshot that leaves it on the same pixel repaints nothing; one that moves it repaints the
// pixels the line leaves and the pixels it takes, as one rectangle while they touch.
//
// Over a see-through overlay Qt repaints every widget under those few pixels, up to the window, so an owner
// whose layers the overlay covers whole hands it a backdrop: the overlay keeps the backdrop as a picture,
// copies the repainted part of it under its line itself and is opaque, and a moving line then repaints this
// one widget from pixels already drawn. The owner says when what the backdrop draws has changed. Qt draws a
// widget whose graphics effect is on into a picture of its own and leaves out of the window whatever opaque
// children cover, so under an ancestor with an effect (a faded card) the overlay paints the same pixels
// see-through; it hears of such an effect coming and going through kit::drawnInEffectChanged().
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
    // Paints, in the overlay's coordinates, every pixel of what lies under the line, opaquely.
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
    // The device pixel column the line's left edge is drawn on; none without a playhead.
    std::optional<int> lineColumn() const { return columnAt(playhead_, ratio_); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void follow(const playback::MixerPlaybackSnapshot& snapshot);
    void updateOpaque();
    std::optional<int> columnAt(std::optional<double> playhead, qreal ratio) const;
    // The widget pixels the line covers when it starts on device column `column`; empty for none.
    QRect lineRect(std::optional<int> column, qreal ratio) const;

    model::TrackID track_;
    QColor color_;
    std::optional<double> playhead_;
    // The pixel ratio of the last paint: the widget finds its own through its screen, which costs more than
    // a tick's repaint, and a new ratio repaints the whole overlay.
    qreal ratio_;
    // Where the line is drawn at the next paint, for the pixels a move leaves.
    std::optional<int> column_;
    Backdrop backdrop_;
    quint64 backdropRevision_ = 0;
    kit::PaintCache<quint64> backdropPicture_{kit::PictureFill::opaque};
};

}  // namespace velmo::views::track
