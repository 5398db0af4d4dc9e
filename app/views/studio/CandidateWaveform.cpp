// The pickers' waveform with its playhead.

#include "views/studio/CandidateWaveform.h"

#include "playback/MixerPlaybackPresentation.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/WaveformCanvas.h"
#include "views/kit/WaveformLoader.h"

#include <QPainter>

#include <algorithm>

namespace velmo::views::studio {
namespace {

// Draws the playhead above the waveform canvas, a sibling painted after it.
class PlayheadOverlay final : public QWidget {
public:
    explicit PlayheadOverlay(CandidateWaveform* waveform) : QWidget(waveform), waveform_(waveform) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto fraction = waveform_->playheadFraction();
        if (!fraction)
            return;
        QPainter painter(this);
        // The pen is 1.5 px wide and centred on x, so half its width is kept free at both ends. At
        // a width of 200, 0 gives 0.75, 0.5 gives 100 and 1 gives 199.25, and the whole stroke
        // stays inside.
        const double x = std::clamp(*fraction, 0.0, 1.0) * (width() - 1.5) + 0.75;
        painter.setPen(QPen(kit::StudioPalette::primaryText.current(), 1.5));
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    }

private:
    CandidateWaveform* waveform_;
};

}  // namespace

// The overlay is created after the canvas because overlay_ is declared after canvas_. Sibling
// widgets stack in creation order, so swapping the two declarations would put the playhead
// underneath.
CandidateWaveform::CandidateWaveform(const QUrl& file, model::TrackID track,
                                     playback::MixerPlaybackPresentation& playback, QWidget* parent)
    : QWidget(parent),
      file_(file),
      track_(track),
      playback_(playback),
      canvas_(new kit::WaveformCanvas(this)),
      loader_(new kit::WaveformLoader(this)),
      overlay_(new PlayheadOverlay(this)) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Presses belong to the row around the waveform.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    canvas_->setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::followColorScheme(this, [this](kit::ColorScheme scheme) {
        canvas_->setColor(kit::StudioPalette::accent.resolve(scheme));
    });
    // The connection is made before load is called, so no envelope can be announced while the
    // canvas is not yet listening.
    connect(loader_, &kit::WaveformLoader::envelopeChanged, canvas_, &kit::WaveformCanvas::setEnvelope);
    // Each published snapshot repaints the overlay, which reads the position afresh when it
    // paints. Waveforms without a playhead skip the work.
    connect(&playback_, &playback::MixerPlaybackPresentation::snapshotChanged, this, [this] {
        if (showsPlayhead_)
            overlay_->update();
    });
    loader_->load(file_);
}

void CandidateWaveform::setShowsPlayhead(bool showsPlayhead) {
    if (showsPlayhead_ == showsPlayhead)
        return;
    showsPlayhead_ = showsPlayhead;
    // Turning the playhead off needs a repaint too: playheadFraction then gives none and the old
    // line disappears.
    overlay_->update();
}

// There is no value while the playhead is switched off or while the snapshot has no entry for this
// track. A found position is returned as published; the overlay clamps it when drawing.
std::optional<double> CandidateWaveform::playheadFraction() const {
    if (!showsPlayhead_)
        return std::nullopt;
    const auto& playheads = playback_.snapshot().playheads;
    const auto position = playheads.find(track_);
    if (position == playheads.end())
        return std::nullopt;
    return *position;
}

// The two children are in no layout, so they get their size here. Both must cover the same
// rectangle for the playhead to line up with the envelope.
void CandidateWaveform::resizeEvent(QResizeEvent*) {
    canvas_->setGeometry(rect());
    overlay_->setGeometry(rect());
}

}  // namespace velmo::views::studio
