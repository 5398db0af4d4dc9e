#pragma once

// The split accent capsule in a card's header. Its left half starts a generation for the track: "Generate",
// or "Generating…" while the track generates, enabled exactly while the controller can generate for it
// (its label at 55 % otherwise). Its right half, a gear, opens the track's generation settings in a popover
// below it; the settings button is never disabled.
//
// Thread: GUI.

#include "model/SessionEnums.h"

#include <QAbstractButton>
#include <QWidget>

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::kit {
class Popover;
}

namespace velmo::views::studio {

class StudioGenerateSettingsPopover;

class StudioGenerateControl final : public QWidget {
    Q_OBJECT

public:
    StudioGenerateControl(model::TrackID track, playback::MixerController& controller, bool showsModelPicker,
                          QWidget* parent = nullptr);

    QAbstractButton* generateButton() const { return generate_; }
    QAbstractButton* settingsButton() const { return settings_; }
    // The settings shown in the popover; null until it first opens.
    StudioGenerateSettingsPopover* settingsContent() const { return content_; }
    bool isShowingSettings() const;
    // The Generate label's opacity: 1 while a generation can start, else 0.55.
    qreal generateLabelOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void openSettings();

    model::TrackID track_;
    playback::MixerController& controller_;
    bool showsModelPicker_;
    QAbstractButton* generate_;
    QAbstractButton* settings_;
    kit::Popover* popover_ = nullptr;
    StudioGenerateSettingsPopover* content_ = nullptr;
};

}  // namespace velmo::views::studio
