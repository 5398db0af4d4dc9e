#pragma once

// The edit actions at the end of a channel card's action row: "Variants", "Transform", "Edit section" and,
// while the gateway can separate stems, "Separate". Each works on the track's clip and is disabled while the
// track is busy or has none. Variants, Transform and Edit section test the clip's loop first: an action whose
// rule is not met is drawn at 50 % but stays clickable, and its click opens a popover stating the rule
// instead of acting. Eligible, Variants starts four variations, Transform and Edit section open their
// configuration popovers, Separate opens the stem chooser through the controller. At most one of these
// popovers is open; which one is activePopover(). The actions sit on one line when they have the width, and
// wrap onto more lines, each aligned to the trailing edge, when they do not.
//
// Thread: GUI.

#include "model/SessionEnums.h"
#include "views/track/MusicEditCardPopover.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::kit {
class Popover;
class StudioButton;
}  // namespace velmo::views::kit

namespace velmo::views::track {
class CardPopoverSlot;
}

namespace velmo::views::studio {

using track::MusicEditCardPopover;

class StudioEditActions final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kIneligibleOpacity = 0.5;
    static constexpr int kEligibilityWidth = 240;

    // Builds the content of the transform or section popover for the track; `dismiss` closes it (the content
    // calls it on Cancel and after starting its edit).
    using ConfigurationFactory =
        std::function<QWidget*(MusicEditCardPopover which, std::function<void()> dismiss)>;

    StudioEditActions(model::TrackID track, playback::MixerController& controller, QWidget* parent = nullptr);

    // The actions build the track's transform and section-edit popovers themselves; a factory set here
    // replaces them (a null content opens nothing).
    void setConfigurationFactory(ConfigurationFactory factory) { factory_ = std::move(factory); }

    kit::StudioButton* variantsButton() const { return variants_; }
    kit::StudioButton* transformButton() const { return transform_; }
    kit::StudioButton* sectionButton() const { return section_; }
    kit::StudioButton* separateButton() const { return separate_; }

    // The height of one line of actions.
    int lineHeight() const;

    std::optional<MusicEditCardPopover> activePopover() const;
    // The open popover, or null.
    kit::Popover* openPopover() const;
    // Closes the open popover (the configuration popovers' dismissal).
    void dismissPopover();

private:
    void refresh();
    void requestVariants();
    void requestTransform();
    void requestSectionEdit();
    void show(MusicEditCardPopover which, QWidget* anchor);

    model::TrackID track_;
    playback::MixerController& controller_;
    kit::StudioButton* variants_;
    kit::StudioButton* transform_;
    kit::StudioButton* section_;
    kit::StudioButton* separate_;
    ConfigurationFactory factory_;
    track::CardPopoverSlot* popovers_;
};

}  // namespace velmo::views::studio
