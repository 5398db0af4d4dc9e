#pragma once

// The standard presentation's global controls: the Link status row, then the tempo row ("BPM 120" and, by the
// session's state, a whole-BPM slider over 40…240, "Following Link" while Link is connected, or "Locked" once
// any track holds a clip), optionally the genre menu and the Key and Scale pickers, the note that explains
// why the tempo cannot move, and an orange warning while a Link tempo lies outside the range generation
// accepts.
//
// The slider's change is applied only when, at that moment, Link is not connected and no track holds a clip;
// otherwise it is dropped. Genre, key and scale are written straight into the controller's session and take
// effect with the next generation.
//
// Thread: GUI.

#include <QWidget>

class QComboBox;
class QLabel;
class QSlider;

namespace velmo::playback {
class MixerController;
}
namespace velmo::views::track {
class GenreMenu;
class LinkSyncIndicator;
}  // namespace velmo::views::track

namespace velmo::views::standard {

class MixerGlobalControls final : public QWidget {
    Q_OBJECT

public:
    MixerGlobalControls(playback::MixerController& controller, bool showsGlobalHarmonyControls,
                        QWidget* parent = nullptr);

    track::LinkSyncIndicator* linkIndicator() const { return link_; }
    QLabel* tempoLabel() const { return tempo_; }
    QSlider* tempoSlider() const { return slider_; }
    // "Following Link" or "Locked", shown in place of the slider.
    QLabel* tempoLockLabel() const { return lock_; }
    track::GenreMenu* genreMenu() const { return genre_; }
    QComboBox* keyPicker() const { return key_; }
    QComboBox* scalePicker() const { return scale_; }
    QLabel* note() const { return note_; }
    QLabel* rangeWarning() const { return warning_; }

    // Applies a slider value, only without Link and without clips; otherwise drops it.
    void applyTempo(int bpm);

private:
    void refresh();

    playback::MixerController& controller_;
    track::LinkSyncIndicator* link_;
    QLabel* tempo_;
    QSlider* slider_;
    QLabel* lock_;
    track::GenreMenu* genre_ = nullptr;
    QComboBox* key_ = nullptr;
    QComboBox* scale_ = nullptr;
    QLabel* note_;
    QLabel* warning_;
};

}  // namespace velmo::views::standard
