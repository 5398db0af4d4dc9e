#pragma once

// How a track's next generation is made, inside the popover of its Generate control: the model (when the
// screen offers the choice), whether the prompt is sent bare or framed with genre, tempo and stem wording,
// whether the gateway rewrites it with AI (Stable Audio 3 only), and how strong the track's variants are
// (once it has a clip). Every control shows the session's value for the track and writes its change straight
// into the track's entry; nothing is kept here, so closing the popover loses nothing. While the track is busy
// every control is disabled.
//
// Thread: GUI.

#include "model/TrackState.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::kit {
class StudioFlatSlider;
}

namespace velmo::views::studio {

class StudioMenuPicker;
class StudioToggle;

class StudioGenerateSettingsPopover final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 250;

    StudioGenerateSettingsPopover(model::TrackID track, playback::MixerController& controller,
                                  bool showsModelPicker, QWidget* parent = nullptr);

    StudioMenuPicker* modelPicker() const { return modelPicker_; }
    StudioToggle* overrideEnhancementToggle() const { return overrideEnhancement_; }
    StudioToggle* rewriteToggle() const { return rewrite_; }
    kit::StudioFlatSlider* strengthSlider() const { return strengthSlider_; }
    QLabel* strengthName() const { return strengthName_; }
    QWidget* modelSection() const { return modelSection_; }
    QWidget* rewriteSection() const { return rewriteSection_; }
    QWidget* strengthSection() const { return strengthSection_; }
    QLabel* noSettingsLine() const { return noSettings_; }

private:
    void write(const std::function<void(model::TrackState&)>& change);
    void refresh();

    model::TrackID track_;
    playback::MixerController& controller_;
    bool showsModelPicker_;
    QWidget* modelSection_;
    StudioMenuPicker* modelPicker_;
    StudioToggle* overrideEnhancement_;
    QWidget* rewriteSection_;
    StudioToggle* rewrite_;
    QWidget* strengthSection_;
    QLabel* strengthName_;
    kit::StudioFlatSlider* strengthSlider_;
    QLabel* noSettings_;
};

}  // namespace velmo::views::studio
