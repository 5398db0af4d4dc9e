// Builds a card's waveform strip and clip menu and connects them to the controller.

#include "views/track/TrackWaveform.h"

#include "views/track/WaveformClipMenu.h"
#include "views/track/WaveformStrip.h"

namespace velmo::views::track {

// The lambdas hold the controller by reference, so it must outlive the card or the strip. The
// returned pointers carry no ownership; the Qt parents delete both widgets.
TrackWaveform makeTrackWaveform(model::TrackID track, playback::MixerController& controller, QWidget* card) {
    auto* strip = new WaveformStrip(track, controller.playbackPresentation(), card);
    QObject::connect(strip, &WaveformStrip::changed, card, [track, &controller](const model::Trim& trim) {
        controller.setTrim(track, trim.start, trim.end);
    });
    // An empty section is forwarded as well. Note that setSection() takes the track last, unlike
    // setTrim().
    QObject::connect(strip, &WaveformStrip::sectionChanged, card,
                     [track, &controller](const std::optional<model::Trim>& section) {
                         controller.setSection(section, track);
                     });

    // Parented to the strip rather than the card, so the corner it pins to is the waveform's.
    auto* clipMenu = new WaveformClipMenu(strip);
    clipMenu->pinToParentCorner();
    QObject::connect(clipMenu, &WaveformClipMenu::toggleStarRequested, card,
                     [track, &controller] { controller.toggleStar(track); });
    return {strip, clipMenu};
}

}  // namespace velmo::views::track
