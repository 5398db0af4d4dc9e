// The standard card's effects group.

#include "views/standard/EffectsPanel.h"

#include "playback/MixerController.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace velmo::views::standard {

// Builds one row of controls per effect of the track and keeps the rows in step with the
// controller. rebuild() runs once, in the constructor, so the number of rows is fixed from then
// on, and each row is tied to its effect by position in the chain. User changes go out through
// updateEffect(), and effectsChanged brings the current values back through refresh().
EffectsPanel::EffectsPanel(model::TrackID track, playback::MixerController& controller, QWidget* parent)
    : QWidget(parent),
      track_(track),
      controller_(controller),
      disclosure_(new QToolButton(this)),
      body_(new QWidget(this)) {
    disclosure_->setText(QStringLiteral("Effects"));
    disclosure_->setCheckable(true);
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setArrowType(Qt::RightArrow);
    disclosure_->setAutoRaise(true);
    body_->setVisible(false);
    // A layout constructed with a widget installs itself there, so body_->layout() returns it here
    // and in rebuild().
    new QVBoxLayout(body_);
    body_->layout()->setContentsMargins(16, 0, 0, 0);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(disclosure_, 0, Qt::AlignLeft);
    column->addWidget(body_);

    connect(disclosure_, &QToolButton::toggled, this, [this](bool expanded) {
        disclosure_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        body_->setVisible(expanded);
    });
    connect(&controller_, &playback::MixerController::effectsChanged, this, &EffectsPanel::refresh);
    rebuild();
}

bool EffectsPanel::isExpanded() const {
    return disclosure_->isChecked();
}

void EffectsPanel::rebuild() {
    // A track without an entry yields an empty list, so the loop adds no rows.
    const auto effects = controller_.effects().value(track_);
    for (int index = 0; index < effects.size(); ++index) {
        auto* line = new QWidget(body_);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        Row row{new QCheckBox(model::rawValue(effects.at(index).kind), line),
                new QSlider(Qt::Horizontal, line)};
        row.mix->setRange(0, kMixSteps);
        layout->addWidget(row.toggle);
        layout->addWidget(row.mix, 1);
        body_->layout()->addWidget(line);
        // The handlers capture the row's index, not the effect, and look the effect up again at
        // each change, so they start from its current values.
        connect(row.toggle, &QCheckBox::toggled, this,
                [this, index](bool on) { setEffectEnabled(index, on); });
        connect(row.mix, &QSlider::valueChanged, this,
                [this, index](int value) { setEffectMix(index, value); });
        rows_.push_back(row);
    }
    refresh();
}

void EffectsPanel::refresh() {
    const auto effects = controller_.effects().value(track_);
    // The list may have changed length since the rows were built; the double bound keeps both
    // lookups in range.
    for (std::size_t index = 0; index < rows_.size() && index < std::size_t(effects.size()); ++index) {
        const auto& effect = effects.at(static_cast<qsizetype>(index));
        // toggled and valueChanged are emitted for changes made in code too. Without the blockers,
        // showing a value would send it straight back to updateEffect().
        const QSignalBlocker quietToggle(rows_[index].toggle);
        const QSignalBlocker quietMix(rows_[index].mix);
        rows_[index].toggle->setChecked(effect.enabled);
        // A mix of 0.35 lands on step 350, and setEffectMix() turns 350 back into 0.35.
        rows_[index].mix->setValue(static_cast<int>(std::lround(effect.mix * kMixSteps)));
    }
}

// Works on a copy of the stored effect, so the fields without a control here are passed back
// unchanged.
void EffectsPanel::setEffectEnabled(int row, bool enabled) {
    auto effect = controller_.effects().value(track_).value(row);
    effect.enabled = enabled;
    controller_.updateEffect(effect, track_);
}

void EffectsPanel::setEffectMix(int row, int value) {
    auto effect = controller_.effects().value(track_).value(row);
    effect.mix = static_cast<double>(value) / kMixSteps;
    controller_.updateEffect(effect, track_);
}

}  // namespace velmo::views::standard
