#pragma once

// How a channel card shows its track's mute and solo: outline, shadow and opacity. Soloing one track dims the
// other cards; muting dims a card only while nothing is soloed, since solo then decides what is heard.
// Pure values from the session's flags, in the colour scheme the card draws in. A change of the flags eases
// every value (opacity, outline width and colour, shadow colour and radius) to its new look over 0.15 s.

#include "model/MixerSession.h"
#include "platform/Appearance.h"

#include <QColor>

#include <chrono>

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

// The look `progress` (0…1) of the way from `from` to `to`: numbers move linearly, colours channel by channel
// (alpha included, so a shadow turns from black to the accent without flashing).
ChannelCardLook blendLooks(const ChannelCardLook& from, const ChannelCardLook& to, qreal progress);

// A card's look on its way to the look its flags ask for: an ease-in-out from where it stood when the flags
// changed. A new target mid-way starts from the look shown at that moment, so nothing jumps.
class ChannelCardLookTransition {
public:
    static constexpr std::chrono::milliseconds kDuration{150};

    // Shows `look` at once, with nothing moving.
    void jumpTo(const ChannelCardLook& look);
    // Starts easing from the look shown at `now` to `look`.
    void moveTo(const ChannelCardLook& look, std::chrono::milliseconds now);

    ChannelCardLook shownAt(std::chrono::milliseconds now) const;
    bool isMovingAt(std::chrono::milliseconds now) const;
    const ChannelCardLook& target() const { return to_; }

private:
    ChannelCardLook from_;
    ChannelCardLook to_;
    std::chrono::milliseconds start_{0};
    bool moving_ = false;
};

}  // namespace velmo::views::studio
