// The creativity control's two faces and their explanations.

#include "views/kit/CreativityControl.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/SegmentedPicker.h"
#include "views/kit/StudioFlatSlider.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velmo::views::kit {
namespace {

// The platform's smallest caption size.
constexpr qreal kCaptionSize = 10;

// The wording depends on the usage alone and not on the slider's value, so moving the slider calls
// for no new text.
QString sliderExplanation(CreativityControl::Usage usage) {
    return usage == CreativityControl::Usage::transform
               ? QStringLiteral("Subtle keeps the source; creative reimagines it.")
               : QStringLiteral(
                     "Subtle stays close to the surrounding bars; creative pushes a bolder "
                     "reinterpretation.");
}

QString strengthExplanation(model::ElevenLabsStrength strength) {
    switch (strength) {
        case model::ElevenLabsStrength::similar:
            return QStringLiteral("Keeps the source character; changes mainly the timbre.");
        case model::ElevenLabsStrength::balanced:
            return QStringLiteral("A clearly audible change while staying recognizable.");
        case model::ElevenLabsStrength::radical:
            return QStringLiteral("A bold reinterpretation, clearly different from the source.");
    }
    // Reached only by a value outside the three enumerators; the explanation is then empty.
    return {};
}

// The label starts without a parent and gets one from the layout it is added to. Its colour sits
// in a style sheet as a fixed value, so it has to be written again on each scheme change.
QLabel* captionLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(systemFont(kCaptionSize));
    label->setWordWrap(true);
    followColorScheme(label, [label](platform::ColorScheme scheme) {
        label->setStyleSheet(
            QStringLiteral("color: %1").arg(StudioPalette::secondaryText.resolve(scheme).name()));
    });
    return label;
}

// Segments follow the order of allCases(), so a segment's index is also its strength's index
// there; the constructor and setElevenLabsStrength() convert by that index. A raw value must not
// be empty, as its first letter is replaced.
QStringList strengthLabels() {
    QStringList labels;
    for (const auto strength : model::allCases<model::ElevenLabsStrength>()) {
        auto text = model::rawValue(strength);
        text[0] = text[0].toUpper();
        labels.append(text);
    }
    return labels;
}

}  // namespace

CreativityControl::CreativityControl(Usage usage, QWidget* parent)
    : QWidget(parent),
      usage_(usage),
      slider_(new StudioFlatSlider(0.1, 1.0, 0.05)),
      picker_(new SegmentedPicker(strengthLabels())),
      explanation_(captionLabel({})) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(captionLabel(QStringLiteral("Subtle \u2194 Creative")));
    layout->addWidget(slider_);
    layout->addWidget(picker_);
    layout->addWidget(explanation_);
    picker_->setAccessibleName(QStringLiteral("Strength"));
    slider_->setFixedHeight(24);

    connect(slider_, &StudioFlatSlider::valueEdited, this, &CreativityControl::strengthEdited);
    // Only reports the choice. The stored strength and the explanation stay as they are until the
    // owner answers with setElevenLabsStrength().
    connect(picker_, &SegmentedPicker::segmentChosen, this, [this](int index) {
        emit elevenLabsStrengthChosen(model::allCases<model::ElevenLabsStrength>().at(index));
    });
    // Must come after the widgets are in the layout: it makes one of them visible, and a widget
    // without a parent would open as a window of its own.
    showModel();
}

void CreativityControl::setModel(model::GenerationModel model) {
    model_ = model;
    showModel();
}

// Needs no showModel(), since neither the explanation nor the choice of control depends on the
// slider's value.
void CreativityControl::setStrength(double strength) {
    slider_->setValue(strength);
}

// Can be called while the slider is shown: the strength is stored and the picker set, but the
// slider's explanation stays.
void CreativityControl::setElevenLabsStrength(model::ElevenLabsStrength strength) {
    elevenLabsStrength_ = strength;
    picker_->setCurrentIndex(int(model::allCases<model::ElevenLabsStrength>().indexOf(strength)));
    showModel();
}

QString CreativityControl::explanation() const {
    return explanation_->text();
}

// Any model other than stableAudio3 gets the picker.
void CreativityControl::showModel() {
    const auto usesSlider = model_ == model::GenerationModel::stableAudio3;
    slider_->setVisible(usesSlider);
    picker_->setVisible(!usesSlider);
    explanation_->setText(usesSlider ? sliderExplanation(usage_) : strengthExplanation(elevenLabsStrength_));
}

}  // namespace velmo::views::kit
