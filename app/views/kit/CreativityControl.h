#pragma once

// The strength control of the transform and section-edit popovers, under the caption "Subtle ↔ Creative": for
// the stable-audio-3 model a slider from 0.1 to 1.0 in steps of 0.05, for ElevenLabs a three-way choice
// (Similar, Balanced, Radical); each followed by a one-line explanation that wraps. It owns no values: the
// popover sets what it shows and takes the user's edits from the two signals, so switching the model keeps
// both values.
//
// Thread: GUI.

#include "model/SessionEnums.h"

#include <QWidget>

class QLabel;

namespace velmo::views::kit {

class SegmentedPicker;
class StudioFlatSlider;

class CreativityControl : public QWidget {
    Q_OBJECT

public:
    // Which explanation the slider shows.
    enum class Usage { transform, section };

    explicit CreativityControl(Usage usage, QWidget* parent = nullptr);

    void setModel(model::GenerationModel model);
    void setStrength(double strength);
    void setElevenLabsStrength(model::ElevenLabsStrength strength);

    // The explanation shown now.
    QString explanation() const;
    StudioFlatSlider* slider() const { return slider_; }
    SegmentedPicker* picker() const { return picker_; }

signals:
    void strengthEdited(double strength);
    void elevenLabsStrengthChosen(model::ElevenLabsStrength strength);

private:
    void showModel();

    Usage usage_;
    model::GenerationModel model_ = model::GenerationModel::elevenlabs;
    model::ElevenLabsStrength elevenLabsStrength_ = model::ElevenLabsStrength::similar;
    StudioFlatSlider* slider_;
    SegmentedPicker* picker_;
    QLabel* explanation_;
};

}  // namespace velmo::views::kit
