#pragma once

// One track's card on the standard presentation. From top to bottom: the track's name and instrument menu
// with the Generate button (and a busy indicator while generating); the Model picker when shown; the prompt
// field; loop length and the Loop/Section choice; the waveform strip; gain; Mute, Solo, the variation amount
// and the Variants, Transform and Edit section buttons; the effects; and a status line while queued, waiting
// for a swap, or after a failure.
//
// The card keeps no track data: every change the controller publishes redraws it from the session, and its
// controls write through the controller's operations or, for prompt, model, selection mode, variation amount,
// mute and solo, straight into the session. Mute and solo also set the engine's loop-channel flags, so they
// take effect even for a track the session has no entry for.
//
// Between the loop row and the gain row, the waveform strip edits the clip's loop region or its section (as
// the selection mode says); a clip the gateway made gets the clip menu over the strip's bottom trailing
// corner, its ellipsis yellow while the clip is starred.
//
// Transform and Edit section open their popovers under their buttons; confirming one starts the edit and
// closes it. An edit button whose action the clip's loop does not allow is drawn at half opacity and opens
// its message in a popover instead. At most one of the card's popovers is open. The whole card is dimmed to
// 0.48 while another track is soloed, or while it is muted and nothing is soloed, and outlined in the accent
// colour while soloed.
//
// Thread: GUI.

#include "model/SessionEnums.h"
#include "model/TrackState.h"
#include "views/track/MusicEditCardPopover.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QVariantAnimation;

namespace velmo::playback {
class MixerController;
}
namespace velmo::views::kit {
class Popover;
class SegmentedPicker;
}  // namespace velmo::views::kit
namespace velmo::views::track {
class CardPopoverSlot;
class TrackInstrumentMenu;
class WaveformClipMenu;
class WaveformStrip;
}  // namespace velmo::views::track

namespace velmo::views::standard {

class DimmableButton;
class EffectsPanel;

class ChannelCard final : public QWidget {
    Q_OBJECT

public:
    // The gain slider's resolution: steps of 0.001 over 0…2.
    static constexpr int kGainSteps = 2000;

    ChannelCard(model::TrackID track, playback::MixerController& controller, bool showsModelPicker,
                QWidget* parent = nullptr);

    model::TrackID track() const { return track_; }
    // The session's state for the track, or a new track's state when the session has none.
    model::TrackState currentTrackState() const;
    bool anyTrackSoloed() const;
    // 1.0, or 0.48 for a card dimmed by mute or by another track's solo.
    double targetOpacity() const;
    // The opacity drawn now (it eases toward the target over 0.15 s).
    double opacity() const;
    bool isOutlined() const;
    std::optional<track::MusicEditCardPopover> activePopover() const;
    // The open popover's frame, if any.
    kit::Popover* popover() const;

    // The card's controls, for the page and for tests.
    QLabel* nameLabel() const { return name_; }
    track::TrackInstrumentMenu* instrumentMenu() const { return instrument_; }
    QProgressBar* busyIndicator() const { return busy_; }
    QPushButton* generateButton() const { return generate_; }
    QComboBox* modelPicker() const { return model_; }
    QLineEdit* promptField() const { return prompt_; }
    QComboBox* loopLengthPicker() const { return loopBars_; }
    kit::SegmentedPicker* selectionPicker() const { return selection_; }
    track::WaveformStrip* waveformStrip() const { return strip_; }
    // Over the strip, shown only for a clip with a gateway asset id.
    track::WaveformClipMenu* clipMenu() const { return clipMenu_; }
    QSlider* gainSlider() const { return gain_; }
    QCheckBox* muteToggle() const { return mute_; }
    QCheckBox* soloToggle() const { return solo_; }
    kit::SegmentedPicker* variationAmountPicker() const { return amount_; }
    DimmableButton* variantsButton() const { return variants_; }
    DimmableButton* transformButton() const { return transform_; }
    DimmableButton* editSectionButton() const { return editSection_; }
    EffectsPanel* effectsPanel() const { return effects_; }
    QLabel* statusLine() const { return status_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildLayout(bool showsModelPicker);
    QWidget* buildWaveform();
    void connectControls();
    void refresh();
    void refreshLook();
    void setMute(bool muted);
    void setSolo(bool soloed);
    // Opens one of the card's popovers under `anchor`: a message, or the transform or section-edit popover.
    void openPopover(track::MusicEditCardPopover popover, QWidget* anchor);

    model::TrackID track_;
    playback::MixerController& controller_;
    track::CardPopoverSlot* popovers_ = nullptr;

    QLabel* name_ = nullptr;
    track::TrackInstrumentMenu* instrument_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QPushButton* generate_ = nullptr;
    QComboBox* model_ = nullptr;
    QLineEdit* prompt_ = nullptr;
    QComboBox* loopBars_ = nullptr;
    kit::SegmentedPicker* selection_ = nullptr;
    track::WaveformStrip* strip_ = nullptr;
    track::WaveformClipMenu* clipMenu_ = nullptr;
    QSlider* gain_ = nullptr;
    QCheckBox* mute_ = nullptr;
    QCheckBox* solo_ = nullptr;
    kit::SegmentedPicker* amount_ = nullptr;
    DimmableButton* variants_ = nullptr;
    DimmableButton* transform_ = nullptr;
    DimmableButton* editSection_ = nullptr;
    EffectsPanel* effects_ = nullptr;
    QLabel* status_ = nullptr;
    QVariantAnimation* fadeAnimation_ = nullptr;
    QList<qint64> loopBarOptions_;
};

}  // namespace velmo::views::standard
