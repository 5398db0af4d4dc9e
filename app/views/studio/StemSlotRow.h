#pragma once

// One stem in the stem separation picker: the stem's name, then by the slot's phase a "Generate" button
// (not separated yet), a small progress indicator with "Separating…", the failure message in red (at most
// two lines) with "Retry", or the separated stem's waveform with its status ("Playing", "Queued", "Play")
// framed in the accent colour while it is heard, and "Redo". Pressing anywhere on a ready stem's label
// auditions it, starting playback when the transport stands.
//
// Thread: GUI.

#include "model/StemSeparationState.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class QLabel;

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::kit {
class FocusRing;
class StudioButton;
}  // namespace velmo::views::kit

namespace velmo::views::track {
class VariantWaveform;
}

namespace velmo::views::studio {

// "Playing" for the active stem, else "Queued" for the queued one, else "Play".
QString stemStatusText(model::StemPart stem, std::optional<model::StemPart> queued,
                       std::optional<model::StemPart> active);

// A ready stem's waveform and status, framed while the stem plays; a press anywhere in it auditions.
class StemAuditionLabel final : public QAbstractButton {
    Q_OBJECT

public:
    StemAuditionLabel(const model::Clip& clip, model::TrackID track, playback::MixerController& controller,
                      QWidget* parent);

    void setStatus(const QString& status, bool playing);
    QLabel* statusLabel() const { return status_; }
    track::VariantWaveform* waveform() const { return waveform_; }
    bool isFramed() const { return playing_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    track::VariantWaveform* waveform_;
    QLabel* status_;
    kit::FocusRing* focusRing_;
    bool playing_ = false;
};

class StemSlotRow final : public QWidget {
    Q_OBJECT

public:
    StemSlotRow(const model::StemSlot& slot, model::TrackID track, std::optional<model::StemPart> active,
                std::optional<model::StemPart> queued, playback::MixerController& controller,
                QWidget* parent = nullptr);

    const model::StemSlot& slot() const { return slot_; }
    void setPicks(std::optional<model::StemPart> active, std::optional<model::StemPart> queued);

    QLabel* nameLabel() const { return name_; }
    // "Generate", "Retry" or "Redo"; null while separating.
    QAbstractButton* actionButton() const { return action_; }
    // The failure message or "Separating…"; null otherwise.
    QLabel* messageLabel() const { return message_; }
    // Null unless the stem is ready.
    StemAuditionLabel* auditionLabel() const { return audition_; }

private:
    void restyle();

    model::StemSlot slot_;
    playback::MixerController& controller_;
    std::optional<model::StemPart> active_;
    std::optional<model::StemPart> queued_;
    QLabel* name_ = nullptr;
    QAbstractButton* action_ = nullptr;
    QLabel* message_ = nullptr;
    StemAuditionLabel* audition_ = nullptr;
};

}  // namespace velmo::views::studio
