#pragma once

// The waveform both channel cards show for their track, with the clip menu pinned in its corner, wired to the
// controller: what the strip commits (the loop region, the section) and the menu's star toggle reach the
// session. The strip keeps a region being dragged itself; the controller only hears the committed one. Each
// card styles the two and decides when the menu shows.
//
// Thread: GUI.

#include "model/SessionEnums.h"
#include "playback/MixerController.h"

class QWidget;

namespace velmo::views::track {

class WaveformClipMenu;
class WaveformStrip;

struct TrackWaveform {
    WaveformStrip* strip;
    // A child of the strip, floating over its waveform.
    WaveformClipMenu* clipMenu;
};

// The strip is a child of `card`, whose lifetime also bounds the connections.
TrackWaveform makeTrackWaveform(model::TrackID track, playback::MixerController& controller, QWidget* card);

}  // namespace velmo::views::track
