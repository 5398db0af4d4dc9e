// A candidate's waveform with the playhead of the candidate that plays.

#include "views/track/VariantWaveform.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/WaveformCanvas.h"
#include "views/track/PlatformColors.h"
#include "views/track/TrackPlayheadOverlay.h"
#include "waveform/WaveformLoader.h"

#include <QShowEvent>

namespace velmo::views::track {

// Two child widgets share the view's rectangle: a canvas with the file's envelope and, above it,
// the playhead overlay, created second because later siblings draw on top. The loader feeds the
// canvas through envelopeChanged. setClip() stores the clip and showEvent() asks for its file, so
// whichever of the two comes second starts the load, and hideEvent() cancels it.
VariantWaveform::VariantWaveform(model::TrackID track, playback::MixerPlaybackPresentation& playback,
                                 QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(kHeight);
    canvas_ = new kit::WaveformCanvas(this);
    canvas_->setShowsPlaceholder(false);
    playhead_ = new TrackPlayheadOverlay(track, playback, this);
    playhead_->hide();
    loader_ = new waveform::WaveformLoader(this);
    connect(loader_, &waveform::WaveformLoader::envelopeChanged, canvas_, &kit::WaveformCanvas::setEnvelope);
    // Registered last, because applyLook() uses canvas_ and playhead_ and both must exist by the
    // time it can run.
    kit::followColorScheme(this, [this](kit::ColorScheme) { applyLook(); });
}

const waveform::Envelope& VariantWaveform::envelope() const {
    return loader_->envelope();
}

void VariantWaveform::setClip(const model::Clip& clip) {
    // A clip with the same id but other values, such as a moved trim, is stored without loading
    // its file again.
    const bool replaced = !clip_ || clip_->id != clip.id;
    clip_ = clip;
    if (replaced && isVisible())
        loadClip();
}

void VariantWaveform::setShowsPlayhead(bool showsPlayhead) {
    showsPlayhead_ = showsPlayhead;
    playhead_->setVisible(showsPlayhead);
}

void VariantWaveform::resizeEvent(QResizeEvent*) {
    canvas_->setGeometry(rect());
    playhead_->setGeometry(rect());
}

// A window minimised or covered by the desktop sends spontaneous show and hide events: the view stays where
// it is, and so does its picture.
void VariantWaveform::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        loadClip();
}

void VariantWaveform::hideEvent(QHideEvent* event) {
    if (!event->spontaneous())
        loader_->cancel();
}

void VariantWaveform::loadClip() {
    // The view can be shown before it was given a clip.
    if (clip_)
        loader_->load(clip_->fileURL);
}

void VariantWaveform::applyLook() {
    const auto scheme = kit::currentScheme();
    canvas_->setColor(PlatformColors::secondaryLabel.resolve(scheme));
    playhead_->setColor(PlatformColors::primaryLabel.resolve(scheme));
}

}  // namespace velmo::views::track
