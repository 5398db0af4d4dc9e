// The transform and section-edit popovers.

#include "views/track/MusicEditPopoverContent.h"

#include "model/LoopRules.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioCheckBox.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioRadioGroup.h"
#include "views/kit/StudioTextField.h"
#include "views/track/ModelRow.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace velmo::views::track {

namespace {

constexpr int kSpacing = 10;
constexpr int kPadding = 12;
constexpr double kHeadlineSize = 13;
constexpr double kCalloutSize = 12;
constexpr double kCaption2Size = 10;

// Sets the order of the rows; build() makes one row for each entry.
const QList<model::GenerationModel> kModels{model::GenerationModel::elevenlabs,
                                            model::GenerationModel::stableAudio3};

// Sets three roles because widgets read different ones: labels use WindowText, text fields Text
// and buttons ButtonText.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

}  // namespace

// Only stores its arguments. The widgets come from build(), which each subclass calls in its own
// constructor: build() uses virtual methods, and during this constructor they would not yet reach
// the subclass.
MusicEditPopoverContent::MusicEditPopoverContent(model::TrackID track, playback::MixerController& controller,
                                                 const QString& title, kit::CreativityControl::Usage usage,
                                                 QWidget* parent)
    : QWidget(parent), track_(track), controller_(&controller), title_(title), usage_(usage) {}

// Null when the controller is gone or the session has no such track. The pointer leads into the
// session's tracks, so fetch it again after a change instead of keeping it.
const model::TrackState* MusicEditPopoverContent::trackState() const {
    if (!controller_)
        return nullptr;
    const auto& tracks = controller_->session().tracks;
    const auto entry = tracks.find(track_);
    return entry == tracks.end() ? nullptr : &*entry;
}

QLabel* MusicEditPopoverContent::captionLabel(const QString& text, double size) {
    auto* label = new QLabel(text, this);
    // Plain text keeps characters such as "<" from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(kit::studioFont(kit::StudioFace::regular, size));
    // Listed here so that the colour scheme callback in build() recolours the label; a secondary
    // label made elsewhere would miss out.
    secondaryLabels_ << label;
    return label;
}

// To be called once, from the subclass constructor. The order matters: the controls and the chosen
// model must be in place before the closing refresh(), which writes to nearly all of them.
void MusicEditPopoverContent::build() {
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);

    auto* title = new QLabel(title_, this);
    title->setFont(kit::studioFont(kit::StudioFace::bold, kHeadlineSize));
    layout->addWidget(title);
    description_ = captionLabel(QString(), kCalloutSize);
    layout->addWidget(description_);

    const model::TrackState* state = trackState();
    auto* field = new kit::StudioTextField(this);
    promptField_ = field->lineEdit();
    // The field starts with the track's stored prompt. Later session changes do not overwrite what
    // is being typed, since refresh() leaves the field alone.
    promptField_->setText(state ? state->prompt : QString());
    promptField_->setPlaceholderText(QStringLiteral("Prompt"));
    promptField_->setAccessibleName(QStringLiteral("Prompt"));
    layout->addWidget(field);
    // textEdited reports the user's edits and not setText(), so confirm is re-evaluated as the
    // prompt becomes blank or stops being so.
    connect(promptField_, &QLineEdit::textEdited, this, [this] { refresh(); });

    auto* rows = new kit::StudioRadioGroup(this);
    for (const auto model : kModels) {
        auto* row = new ModelRow(model);
        rows_[model] = row;
        rows->addButton(row);
        // clicked comes from a press and not from a change made in code, so refresh() can mark the
        // chosen row without coming back here.
        connect(row, &QAbstractButton::clicked, this, [this, model] { setModel(model); });
    }
    layout->addWidget(rows);

    creativity_ = new kit::CreativityControl(usage_, this);
    creativity_->setStrength(strength_);
    creativity_->setElevenLabsStrength(elevenLabsStrength_);
    // The popover keeps the value that submit() will pass on, and hands it back to the control so
    // that both agree.
    connect(creativity_, &kit::CreativityControl::strengthEdited, this, [this](double strength) {
        strength_ = strength;
        creativity_->setStrength(strength);
    });
    connect(creativity_, &kit::CreativityControl::elevenLabsStrengthChosen, this,
            [this](model::ElevenLabsStrength chosen) {
                elevenLabsStrength_ = chosen;
                creativity_->setElevenLabsStrength(chosen);
            });
    layout->addWidget(creativity_);
    // Placed after the creativity control and before the buttons. Whatever a subclass adds here
    // exists by the time its refresh() first runs.
    addExtraControls(layout);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new kit::StudioButton(kit::StudioButton::Kind::secondary, QStringLiteral("Cancel"), this);
    confirm_ = new kit::StudioButton(kit::StudioButton::Kind::primary, confirmTitle(), this);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);
    connect(cancel_, &QAbstractButton::clicked, this, &MusicEditPopoverContent::dismissRequested);
    connect(confirm_, &QAbstractButton::clicked, this, &MusicEditPopoverContent::confirm);

    // Seeding measures a track without a clip over the whole range in the session's music.
    const auto seeded = modelsFor(state, true);
    // Takes the preferred model if it is usable, otherwise the first usable one. ElevenLabs stands
    // in when none is, so model_ has a value; canConfirm() still refuses a model that is not
    // available.
    model_ = seeded.contains(preferredModel()) ? preferredModel()
             : seeded.isEmpty()                ? model::GenerationModel::elevenlabs
                                               : seeded.first();
    // Holds the strict list, not the seeded one, because followAvailableModels() compares against
    // the strict list. A transform popover on a track without a clip may seed a model while this
    // list is empty.
    lastAvailable_ = availableModels();

    // A session change can alter the clip, the section or the generation status; a capabilities
    // change can alter whether Stable Audio may edit sections. Both can change the usable models.
    connect(controller_, &playback::MixerController::sessionChanged, this,
            [this] { followAvailableModels(); });
    connect(controller_, &playback::MixerController::capabilitiesChanged, this,
            [this] { followAvailableModels(); });
    // The heading is captured because no member holds it. The secondary labels are read from the
    // list at each call.
    kit::followColorScheme(this, [this, title](kit::ColorScheme scheme) {
        const QColor ink = kit::StudioPalette::primaryText.resolve(scheme);
        const QColor secondary = kit::StudioPalette::secondaryText.resolve(scheme);
        setTextColor(title, ink);
        for (auto* label : secondaryLabels_)
            setTextColor(label, secondary);
    });
    refresh();
}

// An empty hook for subclasses; the transform popover has nothing to add.
void MusicEditPopoverContent::addExtraControls(QVBoxLayout*) {}

// Reads the layout, so it may be called only after build() has created it.
QSize MusicEditPopoverContent::sizeHint() const {
    // Wrapped texts make the height depend on the fixed width.
    return {kWidth, layout()->heightForWidth(kWidth)};
}

// Equal to the size hint, so a layout that honours it will not squeeze the wrapped texts.
QSize MusicEditPopoverContent::minimumSizeHint() const {
    return sizeHint();
}

QString MusicEditPopoverContent::prompt() const {
    return promptField_->text();
}

// The strict list: a track without a clip has no usable model here, even if one was seeded.
QList<model::GenerationModel> MusicEditPopoverContent::availableModels() const {
    return modelsFor(trackState(), false);
}

// A missing track counts as not generating. Confirming is still impossible then, because both
// popovers report no models for it.
bool MusicEditPopoverContent::isGenerating() const {
    const model::TrackState* state = trackState();
    return state && state->status.kind() == model::GenerationStatus::Case::generating;
}

// A prompt of spaces alone counts as blank. The model is checked as well, because the chosen one
// can stop being available while the popover is open.
bool MusicEditPopoverContent::canConfirm() const {
    return !isGenerating() && !prompt().trimmed().isEmpty() && availableModels().contains(model_);
}

QString MusicEditPopoverContent::description() const {
    return description_->text();
}

void MusicEditPopoverContent::setModel(model::GenerationModel model) {
    model_ = model;
    refresh();
}

// Moves the choice only when the list has changed and no longer holds it. With ElevenLabs chosen,
// a change from both models to Stable Audio alone selects Stable Audio. An empty list leaves the
// choice as it was, ready for when the model returns.
void MusicEditPopoverContent::followAvailableModels() {
    const auto available = availableModels();
    if (available != lastAvailable_) {
        lastAvailable_ = available;
        if (!available.isEmpty() && !available.contains(model_))
            model_ = available.contains(preferredModel()) ? preferredModel() : available.first();
    }
    // Runs even when the list is the same, since the generation status may have changed and it
    // decides whether rows and confirm are enabled.
    refresh();
}

// Derives what the controls show from the current state in one place, so handlers change a value
// and then call this instead of adjusting widgets themselves.
void MusicEditPopoverContent::refresh() {
    const auto available = availableModels();
    const bool generating = isGenerating();
    for (const auto& [model, row] : rows_) {
        const bool allowed = available.contains(model);
        row->setChosen(model == model_);
        // While the track is generating, all rows are locked, but the captions still depend on
        // availability alone.
        row->setEnabled(allowed && !generating);
        row->setCaption(rowCaption(model, allowed));
    }
    creativity_->setModel(model_);
    description_->setText(descriptionFor(model_));
    // Read again each time because the section popover's title changes with its variants switch.
    confirm_->setText(confirmTitle());
    confirm_->setEnabled(canConfirm());
}

// Return is the confirm button's shortcut wherever the focus is. The prompt field passes its Return on to
// here after reporting it, so this is the one place that confirms: listening to the field as well would
// start the edit twice.
void MusicEditPopoverContent::keyPressEvent(QKeyEvent* event) {
    // Qt reports the main Return key and the keypad's Enter separately. The key is consumed even
    // when confirm() turns the request down.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        confirm();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MusicEditPopoverContent::confirm() {
    // Checked here too because the keyboard path does not pass through the confirm button and its
    // disabled state.
    if (!canConfirm() || !controller_)
        return;
    // The prompt goes as typed: only the test for a blank one trims it.
    const QString typed = prompt();
    // The prompt must be in the track before submit(), whose calls to the controller do not carry
    // it.
    controller_->updateTrack(track_, [&](model::TrackState& state) { state.prompt = typed; });
    submit();
    // Sent last, once the prompt is stored and the edit requested, because its receiver may close
    // the popover.
    emit dismissRequested();
}

// Transform.

TransformPopoverContent::TransformPopoverContent(model::TrackID track, playback::MixerController& controller,
                                                 QWidget* parent)
    : MusicEditPopoverContent(track, controller, QStringLiteral("Transform"),
                              kit::CreativityControl::Usage::transform, parent) {
    build();
}

QList<model::GenerationModel> TransformPopoverContent::modelsFor(const model::TrackState* state,
                                                                 bool seeding) const {
    // With a clip, the models follow from the clip's own bars, beats, trim and tempo, not from the
    // session's, which may differ by now.
    if (state && state->clip) {
        const model::Clip& clip = *state->clip;
        return model::sectionEditModels(clip.context.bars, clip.context.beatsPerBar, clip.trim.start,
                                        clip.trim.end, clip.context.bpm);
    }
    // Without a clip there is nothing to transform, so the strict list is empty and confirm stays
    // disabled. Seeding goes on to measure the range 0 to 1 in the session's music, just to pick a
    // starting model.
    if (!seeding)
        return {};
    const model::MusicContext& music = controller().session().music;
    return model::sectionEditModels(music.bars, music.beatsPerBar, 0.0, 1.0, music.bpm);
}

std::optional<QString> TransformPopoverContent::rowCaption(model::GenerationModel model,
                                                           bool available) const {
    // Only an unusable model needs a caption; nullopt leaves the row without one.
    if (available)
        return std::nullopt;
    return model::modelLoopRequirementText(model);
}

QString TransformPopoverContent::descriptionFor(model::GenerationModel) const {
    return QStringLiteral(
        "Transform reshapes this track's current audio using your prompt as guidance, keeping its tempo and "
        "length. "
        "Generate instead creates a brand-new clip from the prompt alone.");
}

void TransformPopoverContent::submit() {
    controller().transformClip(track(), model(), elevenLabsStrength(), strength());
}

// Section edit.

SectionEditPopoverContent::SectionEditPopoverContent(model::TrackID track,
                                                     playback::MixerController& controller, QWidget* parent)
    : MusicEditPopoverContent(track, controller, QStringLiteral("Edit section"),
                              kit::CreativityControl::Usage::section, parent) {
    build();
}

QList<model::GenerationModel> SectionEditPopoverContent::modelsFor(const model::TrackState* state,
                                                                   bool seeding) const {
    // Without a section nothing can be edited, not even for seeding, and build() then falls back
    // to ElevenLabs.
    if (!state || !state->section)
        return {};
    const bool supported = controller().supportsStableAudioSectionEdit();
    if (state->clip)
        return playback::allowedSectionEditModels(state->section, *state->clip, supported);
    if (!seeding)
        return {};
    // Seeding a track without a clip measures the whole range in the session's music.
    model::Clip whole;
    // Only the music is filled in; the trim keeps its default.
    whole.context = controller().session().music;
    return playback::allowedSectionEditModels(state->section, whole, supported);
}

std::optional<QString> SectionEditPopoverContent::rowCaption(model::GenerationModel model,
                                                             bool available) const {
    // ElevenLabs can be ruled out here only by the loop's length or tempo, so it has one possible
    // reason. Stable Audio also depends on the endpoint, and is captioned even when it is
    // available.
    if (model == model::GenerationModel::elevenlabs)
        return available ? std::nullopt : std::optional(model::modelLoopRequirementText(model));
    if (available)
        return QStringLiteral("Masks properly — the rest of the loop is untouched");
    // If the endpoint supports section edits and the model is still unavailable, the loop's
    // measurements are the cause; otherwise the endpoint is named.
    if (controller().supportsStableAudioSectionEdit())
        return model::modelLoopRequirementText(model);
    return QStringLiteral("Section edits need the self-hosted Stable Audio 3 endpoint");
}

QString SectionEditPopoverContent::descriptionFor(model::GenerationModel model) const {
    if (model == model::GenerationModel::stableAudio3)
        return QStringLiteral(
            "Regenerates only the highlighted bars and leaves the rest of the loop untouched. Describe what "
            "those "
            "bars should sound like.");
    return QStringLiteral(
        "Regenerates the loop, guided by the highlighted bars. ElevenLabs cannot mask, so the rest of the "
        "loop "
        "changes too.");
}

// Creates the credits label that this class's refresh() writes to, so it has to run before build()
// reaches its refresh() call.
void SectionEditPopoverContent::addExtraControls(QVBoxLayout* layout) {
    auto* toggle = new kit::StudioCheckBox(QStringLiteral("Generate 4 variants"), this);
    variantsToggle_ = toggle;
    layout->addWidget(toggle);
    credits_ = captionLabel(QString(), kCaption2Size);
    layout->addWidget(credits_);
    connect(toggle, &QAbstractButton::toggled, this, [this](bool checked) {
        // Stored before refreshing, because the confirm title and the credit line are both derived
        // from it.
        wantsVariants_ = checked;
        refresh();
    });
}

QString SectionEditPopoverContent::creditText() const {
    return credits_->text();
}

// The base class calls refresh() virtually, so the credit line is brought up to date on each
// change, not just when the switch is toggled.
void SectionEditPopoverContent::refresh() {
    MusicEditPopoverContent::refresh();
    credits_->setText(wantsVariants_
                          ? QStringLiteral("Four takes to audition. Costs 4 credits.")
                          : QStringLiteral("One take, swapped in at the next loop. Costs 1 credit."));
}

QString SectionEditPopoverContent::confirmTitle() const {
    return wantsVariants_ ? QStringLiteral("Generate variants") : QStringLiteral("Edit section");
}

// The switch goes along as a flag in a single call; this popover does not start four edits itself.
void SectionEditPopoverContent::submit() {
    controller().editSection(track(), model(), elevenLabsStrength(), wantsVariants_, strength());
}

// Only the section value gives the section editor; every other value, the eligibility ones
// included, gives the transform content. The result has no parent, so the caller must give it one
// or delete it.
MusicEditPopoverContent* makeMusicEditPopoverContent(MusicEditCardPopover which, model::TrackID track,
                                                     playback::MixerController& controller,
                                                     std::function<void()> dismiss) {
    MusicEditPopoverContent* content = nullptr;
    if (which == MusicEditCardPopover::section)
        content = new SectionEditPopoverContent(track, controller);
    else
        content = new TransformPopoverContent(track, controller);
    // The content is also the connection's context, so the dismiss callback is dropped together
    // with it.
    QObject::connect(content, &MusicEditPopoverContent::dismissRequested, content, std::move(dismiss));
    return content;
}

}  // namespace velmo::views::track
