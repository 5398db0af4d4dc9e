#pragma once

// One variation slot in the audition picker. Waiting in the gateway's queue or generating, it shows a small
// progress indicator and what it waits for; failed, the warning sign and the message; ready, the candidate's
// waveform (with the track's playhead while it plays) and its status ("Playing", "Queued…", "Audition"),
// framed in the accent colour while it is the selected one. "Playing" stands only while the candidate is
// heard. Pressing a ready row auditions its candidate, starting playback when the transport stands; other
// rows ignore presses.
//
// Thread: GUI.

#include "model/AuditionState.h"

#include <QAbstractButton>

#include <optional>

class QLabel;

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::kit {
class FocusRing;
}

namespace velmo::views::track {
class VariantWaveform;
}

namespace velmo::views::studio {

// What a row waiting for its variation reads: the queue place, or that it is being generated.
QString variationProgressText(const model::VariationSlot& slot);

class StudioAuditionSlotRow final : public QAbstractButton {
    Q_OBJECT

public:
    StudioAuditionSlotRow(const model::VariationSlot& slot, model::TrackID track,
                          const std::optional<QUuid>& selected, const std::optional<QUuid>& queued,
                          const std::optional<QUuid>& active, playback::MixerController& controller,
                          QWidget* parent = nullptr);

    const model::VariationSlot& slot() const { return slot_; }
    // Restyles the row for the audition's current picks; the slot itself is unchanged.
    void setPicks(const std::optional<QUuid>& selected, const std::optional<QUuid>& queued,
                  const std::optional<QUuid>& active);

    bool isSelected() const;
    // The text the row shows: the progress or failure line, or the ready row's status.
    QString shownText() const;
    QLabel* textLabel() const { return text_; }
    // Null unless the slot is ready.
    track::VariantWaveform* waveform() const { return waveform_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void audition();
    void restyle();

    model::VariationSlot slot_;
    playback::MixerController& controller_;
    std::optional<QUuid> selected_;
    std::optional<QUuid> queued_;
    std::optional<QUuid> active_;
    QLabel* text_ = nullptr;
    track::VariantWaveform* waveform_ = nullptr;
    kit::FocusRing* focusRing_;
};

}  // namespace velmo::views::studio
