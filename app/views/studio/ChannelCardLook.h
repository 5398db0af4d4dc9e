#pragma once

// How a channel card shows its track's mute and solo: outline, shadow and opacity. Soloing one track dims the
// other cards; muting dims a card only while nothing is soloed, since solo then decides what is heard.
// Pure values from the session's flags, in the colour scheme the card draws in.

#include "model/MixerSession.h"
#include "platform/Appearance.h"

#include <QColor>

namespace velmo::views::studio {

struct ChannelCardLook {
    QColor outline;
    qreal outlineWidth = 1;
    QColor shadow;
    qreal shadowRadius = 8;
    qreal opacity = 1;

    friend bool operator==(const ChannelCardLook&, const ChannelCardLook&) = default;
};

bool anyTrackSoloed(const model::MixerSession& session);

ChannelCardLook channelCardLook(const model::MixerSession& session, model::TrackID track,
                                platform::ColorScheme scheme);

}  // namespace velmo::views::studio
