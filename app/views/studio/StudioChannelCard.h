#pragma once

// One track's whole control surface on the studio mixer page: name and instrument, generation status, the
// Generate control, the clear button, the prompt, loop length and selection mode, the waveform strip with its
// clip menu, gain, mute and solo, the edit actions, the effects and the last failure's message. The card
// holds no track data: it reads the track's state from the controller's session on every change and writes
// through the controller's operations, or in place into the session for the prompt, selection mode, mute and
// solo. Mute and solo also set the engine's loop-channel flags directly, so they take effect even on a track
// without a clip. Its outline, shadow and opacity follow the session's mute and solo flags (see
// ChannelCardLook), easing to each new look over 0.15 s on the card's clock; a change of colour scheme shows
// the new scheme's look at once.
//
// Thread: GUI.

#include "model/SessionEnums.h"
#include "views/kit/PaintCache.h"
#include "views/studio/ChannelCardLook.h"
#include "views/studio/PauseClock.h"

#include <QWidget>

class QLabel;

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::kit {
class ClampedLabel;
class FocusRing;
class StudioFlatSlider;
}  // namespace velmo::views::kit

namespace velmo::views::track {
class TrackInstrumentMenu;
class WaveformClipMenu;
class WaveformStrip;
}  // namespace velmo::views::track

namespace velmo::views::studio {

class StudioClearButton;
class StudioEditActions;
class StudioEffectsPanel;
class StudioGenerateControl;
class StudioMenuPicker;
class StudioSelectionButton;
class StudioStatus;
class TrackPromptField;

class StudioChannelCard final : public QWidget {
    Q_OBJECT

public:
    // `showsModelPicker` is handed to the generation settings; `clock` times the prompt's commit pause and
    // the easing of the card's look.
    StudioChannelCard(model::TrackID track, playback::MixerController& controller, bool showsModelPicker,
                      QWidget* parent = nullptr, PauseClock& clock = PauseClock::system());

    model::TrackID track() const { return track_; }
    // The look the card's flags ask for (where an easing is heading).
    ChannelCardLook look() const { return lookTransition_.target(); }
    // The look drawn now, part of the way there while it eases.
    ChannelCardLook shownLook() const;
    // The rectangle the card's body fills; the rest of the widget holds its shadow.
    QRectF bodyRect() const;
    // The room the shadow takes around the body on each side: a grid that places cards body to body grows
    // each card's rectangle by these.
    static QMargins shadowMargins();

    // The card's parts, for the page's focus handling and for tests.
    kit::ClampedLabel* nameLabel() const { return name_; }
    track::TrackInstrumentMenu* instrumentMenu() const { return instrument_; }
    StudioStatus* status() const { return status_; }
    StudioGenerateControl* generateControl() const { return generate_; }
    StudioClearButton* clearButton() const { return clear_; }
    TrackPromptField* promptField() const { return prompt_; }
    StudioMenuPicker* loopLengthPicker() const { return loopLength_; }
    StudioSelectionButton* loopModeButton() const { return loopMode_; }
    StudioSelectionButton* sectionModeButton() const { return sectionMode_; }
    // The strip edits the loop region (the card's trim) or the section, as the selection mode says.
    track::WaveformStrip* waveformStrip() const { return strip_; }
    // Over the strip's bottom trailing corner, shown only for a clip the gateway made.
    track::WaveformClipMenu* clipMenu() const { return clipMenu_; }
    kit::StudioFlatSlider* gainSlider() const { return gain_; }
    QLabel* gainText() const { return gainText_; }
    StudioSelectionButton* muteButton() const { return mute_; }
    StudioSelectionButton* soloButton() const { return solo_; }
    StudioEditActions* editActions() const { return editActions_; }
    StudioEffectsPanel* effectsPanel() const { return effects_; }
    QLabel* failureLine() const { return failure_; }

    // "Describe an isolated upright bass stem" for the label Upright Bass, else "… musical stem".
    static QString promptPlaceholder(const std::optional<QString>& instrument);
    // "1 bar", "2 bars", …
    static QString loopLengthText(qint64 bars);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildLoopRow();
    QWidget* buildWaveform();
    QWidget* buildGainRow();
    QWidget* buildActionRow();
    void refresh();
    void refreshLook(bool animated);
    // Draws the look of this moment, and asks for another frame while it eases.
    void showLookFrame();
    void commitPrompt(const QString& prompt);
    void selectMode(model::SelectionMode mode);
    void toggleMute();
    void toggleSolo();

    model::TrackID track_;
    playback::MixerController& controller_;
    bool showsModelPicker_;
    PauseClock& clock_;
    ChannelCardLookTransition lookTransition_;
    // The shadow, body and outline: drawn again only when the look, the size or the scheme changes.
    struct BackgroundKey {
        ChannelCardLook look;
        platform::ColorScheme scheme;
        friend bool operator==(const BackgroundKey&, const BackgroundKey&) = default;
    };
    kit::PaintCache<BackgroundKey> background_;
    // The effects header is a line of text with no shape of its own: the card draws its ring around it.
    kit::FocusRing* effectsHeaderRing_ = nullptr;
    std::optional<PauseClock::WaitID> lookFrame_;

    kit::ClampedLabel* name_ = nullptr;
    track::TrackInstrumentMenu* instrument_ = nullptr;
    StudioStatus* status_ = nullptr;
    StudioGenerateControl* generate_ = nullptr;
    StudioClearButton* clear_ = nullptr;
    TrackPromptField* prompt_ = nullptr;
    StudioMenuPicker* loopLength_ = nullptr;
    QList<qint64> loopOptions_;
    StudioSelectionButton* loopMode_ = nullptr;
    StudioSelectionButton* sectionMode_ = nullptr;
    track::WaveformStrip* strip_ = nullptr;
    track::WaveformClipMenu* clipMenu_ = nullptr;
    kit::StudioFlatSlider* gain_ = nullptr;
    QLabel* gainText_ = nullptr;
    StudioSelectionButton* mute_ = nullptr;
    StudioSelectionButton* solo_ = nullptr;
    StudioEditActions* editActions_ = nullptr;
    StudioEffectsPanel* effects_ = nullptr;
    QLabel* failure_ = nullptr;
};

}  // namespace velmo::views::studio
