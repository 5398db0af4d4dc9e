#pragma once

// The standard presentation's audition sheet content: while the session's audition is choosing, the title
// "Choose a variation", one row per slot (waiting, generating, failed, or a ready candidate to press: its
// waveform, with the track's playhead while it plays, and its status word), and "Cancel" and "Keep";
// otherwise a busy indicator with "Generating four variations…". Pressing a ready row auditions that
// candidate; "Keep" is enabled once a candidate is active or selected. The rows only show the audition's
// selected, queued and active candidates; the controller moves them.
//
// Thread: GUI.

#include "model/AuditionState.h"

#include <QWidget>

#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::track {

class VariantWaveform;

// A ready candidate's status word: "Playing" when it is the active one, else "Queued…" when its swap is
// queued, else "Audition". A missing id never matches.
QString auditionStatusText(const model::Candidate& candidate, const std::optional<QUuid>& queued,
                           const std::optional<QUuid>& active);

// One slot of the picker.
class AuditionSlotRow final : public QWidget {
    Q_OBJECT

public:
    AuditionSlotRow(playback::MixerController& controller, QWidget* parent = nullptr);

    void showSlot(const model::VariationSlot& slot, const model::AuditionState::Choosing& audition);

    // What the row shows now: the caption of a waiting, generating or failed slot, and the ready
    // candidate's button.
    QLabel* caption() const { return caption_; }
    QLabel* warningIcon() const { return warning_; }
    QProgressBar* progress() const { return progress_; }
    // The ready candidate's button; its text is the candidate's status word.
    QAbstractButton* candidateButton() const { return button_; }
    // The candidate's waveform inside the button (made for the audition's track once a candidate is ready).
    VariantWaveform* waveform() const { return waveform_; }
    bool isSelected() const { return selected_; }

private:
    void showCandidate(qint64 number, const model::Candidate& candidate,
                       const model::AuditionState::Choosing& audition);

    playback::MixerController& controller_;
    QProgressBar* progress_;
    QLabel* warning_;
    QLabel* caption_;
    QAbstractButton* button_;
    VariantWaveform* waveform_ = nullptr;
    std::optional<model::TrackID> waveformTrack_;
    std::optional<model::Candidate> candidate_;
    bool selected_ = false;
};

class AuditionPicker final : public QWidget {
    Q_OBJECT

public:
    explicit AuditionPicker(playback::MixerController& controller, QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    const std::vector<AuditionSlotRow*>& rows() const { return rows_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* keepButton() const { return keep_; }
    // The busy line shown while no audition is choosing.
    QWidget* waitingLine() const { return waiting_; }

private:
    void refresh();

    playback::MixerController& controller_;
    QWidget* waiting_;
    QWidget* choosing_;
    QLabel* title_;
    QWidget* rowsBox_;
    std::vector<AuditionSlotRow*> rows_;
    QPushButton* cancel_;
    QPushButton* keep_;
};

}  // namespace velmo::views::track
