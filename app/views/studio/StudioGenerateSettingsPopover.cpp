// The generation settings of one track.

#include "views/studio/StudioGenerateSettingsPopover.h"

#include "model/RawValueEnum.h"
#include "playback/MixerController.h"
#include "views/kit/StudioFlatSlider.h"
#include "views/kit/StudioFonts.h"
#include "views/studio/StudioLabels.h"
#include "views/studio/StudioMenuPicker.h"
#include "views/studio/StudioToggle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velmo::views::studio {
namespace {

using kit::StudioPalette;
using model::GenerationModel;
using model::VariationAmount;

constexpr int kSpacing = 14;
constexpr int kSectionSpacing = 6;
constexpr int kPadding = 16;

QString modelName(GenerationModel model) {
    // Every model but the first named gets the second name, so a new enum case needs its own
    // branch here.
    return model == GenerationModel::elevenlabs ? QStringLiteral("ElevenLabs")
                                                : QStringLiteral("Stable Audio 3");
}

// Each group of controls gets its own widget so that refresh() can hide heading, control and
// caption with one call, and the outer layout closes the space. The layout is always a
// QVBoxLayout, which the casts in the constructor rely on.
QWidget* makeSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSectionSpacing);
    return section;
}

}  // namespace

StudioGenerateSettingsPopover::StudioGenerateSettingsPopover(model::TrackID track,
                                                             playback::MixerController& controller,
                                                             bool showsModelPicker, QWidget* parent)
    : QWidget(parent), track_(track), controller_(controller), showsModelPicker_(showsModelPicker) {
    // With the width fixed, only the height changes as sections come and go.
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);

    modelSection_ = makeSection(this);
    modelSection_->layout()->addWidget(
        makeStudioLabel(QStringLiteral("MODEL"), statusFont(), StudioPalette::secondaryText));
    modelPicker_ =
        new StudioMenuPicker(QStringLiteral("Model"), kit::studioFont(kit::StudioFace::regular, 12));
    modelSection_->layout()->addWidget(modelPicker_);
    connect(modelPicker_, &StudioMenuPicker::chosen, this, [this](int index) {
        // The picker reports a position, not a model. It is valid because refresh() fills the
        // options from the same allCases list in the same order; sorting or filtering one side
        // alone would store the wrong model.
        const auto model = model::allCases<GenerationModel>().value(index);
        write([model](model::TrackState& state) { state.model = model; });
    });
    layout->addWidget(modelSection_);

    auto* framing = makeSection(this);
    overrideEnhancement_ = new StudioToggle(QStringLiteral("Override prompt enhancement"));
    framing->layout()->addWidget(overrideEnhancement_);
    framing->layout()->addWidget(makeCaption(
        QStringLiteral("Send the prompt exactly as typed — no genre, BPM, or ‘isolated stem’ framing. "
                       "Handy for generating a full mix to test stem separation.")));
    connect(overrideEnhancement_, &StudioToggle::switched, this, [this](bool on) {
        // The toggle is worded as an override, the stored flag as the enhancement, so the value is
        // inverted here and again in refresh(). Switching it on stores false.
        write([on](model::TrackState& state) { state.generation.enhancePrompt = !on; });
    });
    layout->addWidget(framing);

    rewriteSection_ = makeSection(this);
    rewrite_ = new StudioToggle(QStringLiteral("Enhance prompt with AI"));
    rewriteSection_->layout()->addWidget(rewrite_);
    rewriteSection_->layout()->addWidget(makeCaption(
        QStringLiteral("Rewrites your prompt into a richer Stable Audio 3 caption before generating. "
                       "Needs GROQ_API_KEY on the gateway.")));
    connect(rewrite_, &StudioToggle::switched, this, [this](bool on) {
        write([on](model::TrackState& state) { state.generation.rewritePrompt = on; });
    });
    layout->addWidget(rewriteSection_);

    strengthSection_ = makeSection(this);
    auto* heading = new QHBoxLayout;
    heading->addWidget(
        makeStudioLabel(QStringLiteral("VARIANT STRENGTH"), statusFont(), StudioPalette::secondaryText));
    heading->addStretch();
    strengthName_ = makeStudioLabel(QString(), statusFont(), StudioPalette::accent);
    heading->addWidget(strengthName_);
    // layout() returns a plain QLayout, which has no addLayout(); the cast reaches the box layout
    // that makeSection() installed.
    static_cast<QVBoxLayout*>(strengthSection_->layout())->addLayout(heading);
    auto* sliderRow = new QHBoxLayout;
    sliderRow->addWidget(
        makeStudioLabel(QStringLiteral("Subtle"), statusFont(9), StudioPalette::secondaryText));
    strengthSlider_ = new kit::StudioFlatSlider(0, 1, 1);
    strengthSlider_->setAccessibleLabel(QStringLiteral("Variant strength"));
    sliderRow->addWidget(strengthSlider_, 1);
    sliderRow->addWidget(
        makeStudioLabel(QStringLiteral("Strong"), statusFont(9), StudioPalette::secondaryText));
    static_cast<QVBoxLayout*>(strengthSection_->layout())->addLayout(sliderRow);
    strengthSection_->layout()->addWidget(
        makeCaption(QStringLiteral("Applies to Variants, which currently use ElevenLabs.")));
    connect(strengthSlider_, &kit::StudioFlatSlider::valueEdited, this, [this](double value) {
        // The slider's range is split in the middle into the two stored amounts: 0.49 gives
        // subtle, while 0.5 already gives strong.
        const auto amount = value < 0.5 ? VariationAmount::subtle : VariationAmount::strong;
        controller_.updateTrack(
            track_, [amount](model::TrackState& state) { state.generation.variationAmount = amount; });
    });
    layout->addWidget(strengthSection_);

    noSettings_ =
        makeStudioLabel(QStringLiteral("No settings for a new track yet."),
                        kit::studioFont(kit::StudioFace::regular, 11), StudioPalette::secondaryText);
    layout->addWidget(noSettings_);

    // Keeps the controls current while the popover is open, for example disabling them when the
    // track becomes busy. The signal is not filtered by track; refresh() reads this track's state
    // whichever one changed.
    connect(&controller_, &playback::MixerController::sessionChanged, this,
            &StudioGenerateSettingsPopover::refresh);
    refresh();
}

// The way the picker and both toggles store a value: the change is applied to the track's state
// through the controller, then all controls are read back from the session.
void StudioGenerateSettingsPopover::write(const std::function<void(model::TrackState&)>& change) {
    controller_.updateTrack(track_, change);
    // A write the session drops (no entry for the track) leaves nothing published: show its value again.
    refresh();
}

// Sets every control from the session and keeps no state of its own, so it can run at any time and
// any number of times. New settings should be shown from here and not from their handlers.
void StudioGenerateSettingsPopover::refresh() {
    const auto state = controller_.session().trackState(track_);
    const bool busy = state.status.isBusy();
    const bool stableAudio = state.model == GenerationModel::stableAudio3;
    const bool hasClip = state.clip.has_value();

    QStringList models;
    for (const auto model : model::allCases<GenerationModel>())
        models << modelName(model);
    // Options and selection are set together, so the index always refers to the list just built.
    modelPicker_->setOptions(models,
                             static_cast<int>(model::allCases<GenerationModel>().indexOf(state.model)));
    modelPicker_->setEnabled(!busy);
    // Fixed for the life of the popover, unlike the other sections, whose visibility follows the
    // track's state.
    modelSection_->setVisible(showsModelPicker_);

    overrideEnhancement_->setChecked(!state.generation.enhancePrompt);
    overrideEnhancement_->setEnabled(!busy);

    // Hidden or disabled, the rewrite flag keeps its stored value.
    rewriteSection_->setVisible(stableAudio);
    rewrite_->setChecked(state.generation.rewritePrompt);
    // Rewriting depends on prompt enhancement: with the override on, enhancePrompt is false and
    // this toggle is disabled, even on an idle track.
    rewrite_->setEnabled(!busy && state.generation.enhancePrompt);

    const bool strong = state.generation.variationAmount == VariationAmount::strong;
    // Variants start from an existing clip, so the strength is offered only once the track has
    // one.
    strengthSection_->setVisible(hasClip);
    strengthName_->setText(strong ? QStringLiteral("Strong") : QStringLiteral("Subtle"));
    // Only two amounts are stored, so the handle is placed at an end of the range: 1 for strong, 0
    // for subtle. A drag left at 0.7 is stored as strong and shown at 1 on the next refresh.
    strengthSlider_->setValue(strong ? 1 : 0);
    strengthSlider_->setEnabled(!busy);

    // Appears only when the model, rewrite and strength sections are all hidden. Its three terms
    // repeat their conditions, so a change to when one of them shows must be made here too.
    noSettings_->setVisible(!hasClip && !showsModelPicker_ && !stableAudio);
    // Comes last because the height depends on which sections were just shown or hidden; run
    // earlier, it would fit the previous set.
    adjustSize();
}

}  // namespace velmo::views::studio
