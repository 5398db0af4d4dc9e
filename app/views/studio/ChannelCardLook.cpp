// Outline, shadow and opacity of a channel card.

#include "views/studio/ChannelCardLook.h"

#include "model/RawValueEnum.h"
#include "views/kit/StudioPalette.h"

namespace velmo::views::studio {

using kit::StudioPalette;

bool anyTrackSoloed(const model::MixerSession& session) {
    for (const auto track : model::allCases<model::TrackID>()) {
        if (session.trackState(track).soloed)
            return true;
    }
    return false;
}

ChannelCardLook channelCardLook(const model::MixerSession& session, model::TrackID track,
                                platform::ColorScheme scheme) {
    const auto state = session.trackState(track);
    const bool someSolo = anyTrackSoloed(session);
    const bool dark = scheme == platform::ColorScheme::dark;

    ChannelCardLook look;
    if (state.soloed) {
        look.outline = StudioPalette::accent.resolve(scheme, 0.85);
        look.outlineWidth = 2;
        look.shadow = StudioPalette::accent.resolve(scheme, dark ? 0.35 : 0.22);
        look.shadowRadius = 12;
    } else {
        look.outline = state.muted && !someSolo ? StudioPalette::border.resolve(scheme, 0.5)
                                                : StudioPalette::border.resolve(scheme);
        look.shadow = QColor(0, 0, 0, qRound((dark ? 0.18 : 0.08) * 255));
        look.shadowRadius = 8;
    }
    if (someSolo)
        look.opacity = state.soloed ? 1.0 : 0.48;
    else
        look.opacity = state.muted ? 0.48 : 1.0;
    return look;
}

}  // namespace velmo::views::studio
