#pragma once

// One track's four effects on the standard channel card, as a collapsible "Effects" group (collapsed at
// first): per effect, in the track's chain order, a check box titled with the effect's raw name ("lowPass",
// "saturation", "delay", "reverb") for its on/off state and a slider over 0…1 for its wet/dry mix. Each
// change goes to the controller with that one field replaced and the others as shown; the effect's two other
// parameters have no control here and keep their stored values. A track without effects shows an empty
// group.
//
// Thread: GUI.

#include "model/SessionEnums.h"

#include <QWidget>

class QCheckBox;
class QSlider;
class QToolButton;

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::standard {

class EffectsPanel final : public QWidget {
    Q_OBJECT

public:
    // The mix slider's resolution: steps of 0.001.
    static constexpr int kMixSteps = 1000;

    EffectsPanel(model::TrackID track, playback::MixerController& controller, QWidget* parent = nullptr);

    QToolButton* disclosure() const { return disclosure_; }
    bool isExpanded() const;
    // The rows in chain order.
    int rowCount() const { return static_cast<int>(rows_.size()); }
    QCheckBox* toggle(int row) const { return rows_.at(row).toggle; }
    QSlider* mixSlider(int row) const { return rows_.at(row).mix; }

private:
    struct Row {
        QCheckBox* toggle;
        QSlider* mix;
    };
    void rebuild();
    void refresh();
    void setEffectEnabled(int row, bool enabled);
    void setEffectMix(int row, int value);

    model::TrackID track_;
    playback::MixerController& controller_;
    QToolButton* disclosure_;
    QWidget* body_;
    std::vector<Row> rows_;
};

}  // namespace velmo::views::standard
