// The standard channel card: layout, session reads and writes, mute and solo, the waveform strip and the
// edit popovers.

#include "views/standard/ChannelCard.h"

#include "model/LoopRules.h"
#include "playback/MixerController.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FadeEffect.h"
#include "views/kit/Popover.h"
#include "views/kit/SegmentedPicker.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/standard/DimmableButton.h"
#include "views/standard/EffectsPanel.h"
#include "views/track/CardPopoverSlot.h"
#include "views/track/ChannelEligibility.h"
#include "views/track/MusicEditPopoverContent.h"
#include "views/track/PlatformColors.h"
#include "views/track/TrackInstrumentMenu.h"
#include "views/track/TrackWaveform.h"
#include "views/track/WaveformClipMenu.h"
#include "views/track/WaveformStrip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace velmo::views::standard {

using kit::StudioPalette;
using model::TrackID;

namespace {

// Builds one track's card and keeps it in step with the session. Data runs in a circle: a
// control's signal calls a controller operation, and refresh() reads the track's state back and
// sets the widgets from it, so the session, not the widget, decides what is shown. refresh() also
// runs on the controller's sessionChanged signal and ends in refreshLook(), which fades the card
// and repaints the outline. The order in the constructor matters: the widgets must exist before
// connectControls(), and fadeAnimation_ before the first refresh().
constexpr double kDimmedOpacity = 0.48;
constexpr qreal kCornerRadius = 8;
// The platform's callout text size and its standard inner margin, for the eligibility messages.
constexpr double kCalloutSize = 12;
constexpr int kMessageMargin = 8;
constexpr int kMessageWidth = 240;
// Long enough to read as a fade, short enough not to lag behind the toggle.
constexpr int kFadeMilliseconds = 150;

QString barsTitle(qint64 bars) {
    return bars == 1 ? QStringLiteral("1 bar") : QStringLiteral("%1 bars").arg(bars);
}

// An empty label counts as no instrument, so the sentence never has a gap in it. The label "Bass"
// gives "Describe an isolated bass stem".
QString placeholderFor(const std::optional<QString>& instrument) {
    if (instrument && !instrument->isEmpty())
        return QStringLiteral("Describe an isolated %1 stem").arg(instrument->toLower());
    return QStringLiteral("Describe an isolated musical stem");
}

QLabel* secondaryCaption(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    auto font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

}  // namespace

ChannelCard::ChannelCard(TrackID track, playback::MixerController& controller, bool showsModelPicker,
                         QWidget* parent)
    : QWidget(parent), track_(track), controller_(controller), popovers_(new track::CardPopoverSlot(this)) {
    // connectControls() uses the widgets that buildLayout() creates, so the two calls cannot
    // change places.
    buildLayout(showsModelPicker);
    connectControls();
    // A whole card carries no effect, so its playhead's repaints go straight to the window.
    kit::setFadeOpacity(*this, targetOpacity());
    // The opacity has just been set directly, so the card of a muted track starts out at 0.48
    // instead of fading down to it. The animation has to exist before refresh() below, because
    // refreshLook() reads its state.
    fadeAnimation_ = new QVariantAnimation(this);
    fadeAnimation_->setDuration(kFadeMilliseconds);
    fadeAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(fadeAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& opacity) { kit::setFadeOpacity(*this, opacity.toDouble()); });
    connect(&controller_, &playback::MixerController::sessionChanged, this, &ChannelCard::refresh);
    refresh();
}

void ChannelCard::buildLayout(bool showsModelPicker) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    name_ = new QLabel(this);
    auto headline = name_->font();
    headline.setBold(true);
    name_->setFont(headline);
    instrument_ = new track::TrackInstrumentMenu(this);
    names->addWidget(name_);
    names->addWidget(instrument_, 0, Qt::AlignLeft);
    busy_ = new QProgressBar(this);
    // An equal minimum and maximum put a QProgressBar in its indeterminate mode: the bar shows
    // activity, not a percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(40, 8);
    generate_ = new QPushButton(QStringLiteral("Generate"), this);
    header->addLayout(names);
    header->addStretch(1);
    header->addWidget(busy_);
    header->addWidget(generate_);
    column->addLayout(header);

    // Without the picker model_ stays null, which is why connectControls() and refresh() test it
    // before use. The items are matched to allCases<GenerationModel>() by position, so a new model
    // must be added at the same place in both lists.
    if (showsModelPicker) {
        auto* row = new QHBoxLayout;
        model_ = new QComboBox(this);
        model_->addItems({QStringLiteral("ElevenLabs"), QStringLiteral("Stable Audio 3")});
        row->addWidget(new QLabel(QStringLiteral("Model"), this));
        row->addWidget(model_);
        row->addStretch(1);
        column->addLayout(row);
    }

    prompt_ = new QLineEdit(this);
    column->addWidget(prompt_);

    auto* loop = new QHBoxLayout;
    loopBars_ = new QComboBox(this);
    loopBars_->setAccessibleName(QStringLiteral("Loop length"));
    // The segments are matched to allCases<SelectionMode>() by position, both when one is chosen
    // and when refresh() selects one.
    selection_ = new kit::SegmentedPicker({QStringLiteral("Loop"), QStringLiteral("Section")}, this);
    selection_->setAccessibleName(QStringLiteral("Selection"));
    loop->addWidget(new QLabel(QStringLiteral("Loop length"), this));
    loop->addStretch(1);
    loop->addWidget(loopBars_);
    loop->addWidget(selection_);
    column->addLayout(loop);
    column->addWidget(buildWaveform());

    auto* gainRow = new QHBoxLayout;
    gain_ = new QSlider(Qt::Horizontal, this);
    // QSlider holds integers only, so the gain range 0 to 2 is spread over 2000 steps;
    // connectControls() and refresh() convert in opposite directions and must use the same scale.
    gain_->setRange(0, kGainSteps);
    gainRow->addWidget(new QLabel(QStringLiteral("Gain"), this));
    gainRow->addWidget(gain_, 1);
    column->addLayout(gainRow);

    auto* actions = new QHBoxLayout;
    mute_ = new QCheckBox(QStringLiteral("Mute"), this);
    solo_ = new QCheckBox(QStringLiteral("Solo"), this);
    // As with the selection picker, the order of these segments must match
    // allCases<VariationAmount>().
    amount_ = new kit::SegmentedPicker({QStringLiteral("Subtle"), QStringLiteral("Strong")}, this);
    amount_->setAccessibleName(QStringLiteral("Variation amount"));
    variants_ = new DimmableButton(QStringLiteral("Variants"), this);
    transform_ = new DimmableButton(QStringLiteral("Transform"), this);
    editSection_ = new DimmableButton(QStringLiteral("Edit section"), this);
    actions->addWidget(mute_);
    actions->addWidget(solo_);
    actions->addStretch(1);
    actions->addWidget(amount_);
    column->addLayout(actions);
    // The edit buttons get a line of their own so that a card stays usable in a 260 px column.
    auto* edits = new QHBoxLayout;
    edits->addStretch(1);
    edits->addWidget(variants_);
    edits->addWidget(transform_);
    edits->addWidget(editSection_);
    column->addLayout(edits);

    effects_ = new EffectsPanel(track_, controller_, this);
    column->addWidget(effects_);
    status_ = secondaryCaption(this);
    // The line carries the gateway's failure message: its words, never markup.
    status_->setTextFormat(Qt::PlainText);
    column->addWidget(status_);
}

// Hands back only the strip for the column; the clip menu is kept in clipMenu_ and is not added to
// the layout. It starts hidden, and refresh() lets showForClip() decide whether it appears.
QWidget* ChannelCard::buildWaveform() {
    const auto waveform = track::makeTrackWaveform(track_, controller_, this);
    strip_ = waveform.strip;
    clipMenu_ = waveform.clipMenu;
    clipMenu_->hide();
    kit::followColorScheme(clipMenu_, [this](kit::ColorScheme scheme) {
        clipMenu_->setActiveTint(track::PlatformColors::yellow.resolve(scheme));
    });
    return strip_;
}

// The signals used for the check boxes, combo boxes and prompt (clicked, activated and textEdited)
// come from user input and not from setChecked(), setCurrentIndex() or setText(). That lets
// refresh() set these controls without writing to the session again. A replacement such as toggled
// or currentIndexChanged would break this.
void ChannelCard::connectControls() {
    connect(instrument_, &track::TrackInstrumentMenu::instrumentChosen, this,
            [this](const std::optional<QString>& label) { controller_.setInstrumentLabel(label, track_); });
    connect(generate_, &QPushButton::clicked, this, [this] { controller_.generateClip(track_); });
    if (model_) {
        connect(model_, &QComboBox::activated, this, [this](int index) {
            const auto chosen = model::allCases<model::GenerationModel>().value(index);
            controller_.updateTrack(track_, [&](model::TrackState& state) { state.model = chosen; });
        });
    }
    connect(prompt_, &QLineEdit::textEdited, this, [this](const QString& text) {
        controller_.updateTrack(track_, [&](model::TrackState& state) { state.prompt = text; });
    });
    // The index refers to loopBarOptions_, which refresh() rebuilds together with the picker's
    // items. With options 2, 4 and 8, index 1 stores 4 bars; the range check protects at(), which
    // requires a valid index.
    connect(loopBars_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < loopBarOptions_.size())
            controller_.setLoopBars(loopBarOptions_.at(index), track_);
    });
    // The refresh at the end passes the new mode to the waveform strip as well, so strip and
    // picker change together.
    connect(selection_, &kit::SegmentedPicker::segmentChosen, this, [this](int index) {
        const auto mode = model::allCases<model::SelectionMode>().value(index);
        controller_.updateTrack(track_, [&](model::TrackState& state) { state.selectionMode = mode; });
        refresh();
    });
    // valueChanged is also emitted for changes made in code, so refresh() has to block it.
    // Position 1500 gives 2.0 * 1500 / 2000 = 1.5; starting with 2.0 keeps the whole calculation
    // in floating point.
    connect(gain_, &QSlider::valueChanged, this, [this](int value) {
        controller_.setGain(track_, 2.0 * static_cast<double>(value) / kGainSteps);
    });
    connect(mute_, &QCheckBox::clicked, this, &ChannelCard::setMute);
    connect(solo_, &QCheckBox::clicked, this, &ChannelCard::setSolo);
    connect(amount_, &kit::SegmentedPicker::segmentChosen, this, [this](int index) {
        const auto amount = model::allCases<model::VariationAmount>().value(index);
        controller_.updateTrack(track_,
                                [&](model::TrackState& state) { state.generation.variationAmount = amount; });
        refresh();
    });
    // Variants has no settings popover: an eligible clip starts generating at once, and a popover
    // opens only to show the message.
    connect(variants_, &QPushButton::clicked, this, [this] {
        if (track::variantsEligibilityMessage(currentTrackState()))
            openPopover(track::MusicEditCardPopover::variantsEligibility, variants_);
        else
            controller_.generateVariations(track_);
    });
    // The button stays clickable for an ineligible clip, so eligibility is decided here, at the
    // click, and selects between the message and the editing popover. Edit section below works the
    // same way.
    connect(transform_, &QPushButton::clicked, this, [this] {
        openPopover(track::transformEligibilityMessage(currentTrackState())
                        ? track::MusicEditCardPopover::transformEligibility
                        : track::MusicEditCardPopover::transform,
                    transform_);
    });
    connect(editSection_, &QPushButton::clicked, this, [this] {
        openPopover(track::sectionEligibilityMessage(currentTrackState())
                        ? track::MusicEditCardPopover::sectionEligibility
                        : track::MusicEditCardPopover::section,
                    editSection_);
    });
}

// Returned by value, so callers hold a snapshot that later changes to the session do not alter.
model::TrackState ChannelCard::currentTrackState() const {
    return controller_.session().trackState(track_);
}

// The card's own track is among those checked, so true does not by itself mean that another track
// is soloed.
bool ChannelCard::anyTrackSoloed() const {
    const auto& tracks = controller_.session().tracks;
    return std::any_of(tracks.cbegin(), tracks.cend(),
                       [](const model::TrackState& state) { return state.soloed; });
}

// Solo outranks mute. With any track soloed, a soloed card is drawn at 1.0 even if it is also
// muted, and an unsoloed one at 0.48 even if it is not muted. Mute counts only when nothing is
// soloed.
double ChannelCard::targetOpacity() const {
    const auto state = currentTrackState();
    if (anyTrackSoloed())
        return state.soloed ? 1.0 : kDimmedOpacity;
    return state.muted ? kDimmedOpacity : 1.0;
}

double ChannelCard::opacity() const {
    return kit::fadeOpacity(*this);
}

bool ChannelCard::isOutlined() const {
    return currentTrackState().soloed;
}

// The click has already flipped the check box. refresh() then sets it from the session and starts
// the fade if the target opacity has changed.
void ChannelCard::setMute(bool muted) {
    controller_.setMuted(track_, muted);
    refresh();
}

void ChannelCard::setSolo(bool soloed) {
    controller_.setSoloed(track_, soloed);
    refresh();
}

std::optional<track::MusicEditCardPopover> ChannelCard::activePopover() const {
    return popovers_->active();
}

kit::Popover* ChannelCard::popover() const {
    return popovers_->popover();
}

// The two editing kinds get interactive content; the remaining kinds are eligibility messages and
// share the label built below.
void ChannelCard::openPopover(track::MusicEditCardPopover popover, QWidget* anchor) {
    if (popover == track::MusicEditCardPopover::transform ||
        popover == track::MusicEditCardPopover::section) {
        // The content is handed a callback to close the popover, so it needs no knowledge of the
        // slot that holds it.
        popovers_->open(popover, anchor, makeMusicEditPopoverContent(popover, track_, controller_, [this] {
                            popovers_->close();
                        }));
        return;
    }
    // The message is read when shown, from the clip as it is now.
    auto* text = new QLabel(eligibilityMessage(popover, currentTrackState()).value_or(QString()));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // A wrapping label needs a definite width to settle its height. The margins lie inside the
    // 240, leaving at most 240 - 2 * 8 = 224 for the text.
    text->setFixedWidth(kMessageWidth);
    text->setAlignment(Qt::AlignCenter);
    text->setContentsMargins(kMessageMargin, kMessageMargin, kMessageMargin, kMessageMargin);
    text->setFont(kit::systemFont(kCalloutSize));
    // A popover is a window of its own: it does not inherit the page's palette.
    kit::followColorScheme(text, [text](kit::ColorScheme scheme) {
        auto palette = text->palette();
        palette.setColor(QPalette::WindowText, StudioPalette::primaryText.resolve(scheme));
        text->setPalette(palette);
    });
    popovers_->open(popover, anchor, text);
}

// Sets every control from one snapshot of the track, so the parts of the card agree with each
// other. It can run at any time and as often as needed: the Qt controls that write to the session
// are either blocked here or connected through signals that only user input emits.
void ChannelCard::refresh() {
    const auto state = currentTrackState();
    // Two different conditions: generating drives the progress bar and the button's caption, while
    // busy locks the model picker, the variation amount and the edit buttons.
    const bool busy = state.status.isBusy();
    const bool generating = state.status.kind() == model::GenerationStatus::Case::generating;
    const bool hasClip = state.clip.has_value();

    name_->setText(controller_.displayName(track_));
    instrument_->setInstrument(state.instrument);
    busy_->setVisible(generating);
    generate_->setText(generating ? QStringLiteral("Generating…") : QStringLiteral("Generate"));
    generate_->setEnabled(controller_.canGenerate(track_));
    if (model_) {
        model_->setCurrentIndex(model::allCases<model::GenerationModel>().indexOf(state.model));
        model_->setEnabled(!busy);
    }
    // QLineEdit::setText() moves the cursor to the end and clears the undo history. Skipping it
    // when the text already matches lets the user go on typing in the middle of a prompt while
    // each keystroke updates the session.
    if (prompt_->text() != state.prompt)
        prompt_->setText(state.prompt);
    prompt_->setPlaceholderText(placeholderFor(state.instrument));

    const auto& music = controller_.session().music;
    // The allowed lengths depend on the metre and the tempo, so a tempo change can alter the list
    // even though the track itself has not changed.
    const auto options = model::allowedLoopBars(music.beatsPerBar, music.bpm);
    // Items are rebuilt only when the options differ, so ordinary refreshes leave the list alone.
    // loopBarOptions_ is replaced in the same step because the activated handler looks up its
    // index there.
    if (options != loopBarOptions_) {
        loopBarOptions_ = options;
        // Clearing and refilling moves the current index through passing values; blocking keeps
        // these from being signalled.
        const QSignalBlocker quiet(loopBars_);
        loopBars_->clear();
        for (const auto bars : options)
            loopBars_->addItem(barsTitle(bars));
    }
    // A length that is not among the options gives index -1, and the picker then shows no
    // selection instead of a wrong one.
    loopBars_->setCurrentIndex(loopBarOptions_.indexOf(state.loopBars));
    selection_->setCurrentIndex(model::allCases<model::SelectionMode>().indexOf(state.selectionMode));
    selection_->setEnabled(hasClip);
    strip_->showTrack(state, music);
    clipMenu_->showForClip(state.clip);
    {
        // Without the blocker, setValue() would reach setGain() and write the gain back rounded to
        // a slider step, though the user had touched nothing.
        const QSignalBlocker quiet(gain_);
        // The inverse of the slider's handler: a gain of 0.75 gives 0.75 / 2 * 2000 = 750.
        // Rounding matters because a product just below a whole step would otherwise be cut to the
        // step beneath.
        gain_->setValue(static_cast<int>(std::lround(state.gain / 2.0 * kGainSteps)));
    }
    mute_->setChecked(state.muted);
    solo_->setChecked(state.soloed);
    amount_->setCurrentIndex(
        model::allCases<model::VariationAmount>().indexOf(state.generation.variationAmount));
    amount_->setEnabled(!busy && hasClip);

    // The messages come from the same snapshot as the rest of the card. A message means that the
    // action is not allowed; an empty optional means that it is.
    const std::pair<DimmableButton*, std::optional<QString>> edits[] = {
        {variants_, track::variantsEligibilityMessage(state)},
        {transform_, track::transformEligibilityMessage(state)},
        {editSection_, track::sectionEligibilityMessage(state)},
    };
    for (const auto& [button, message] : edits) {
        // A message does not disable the button, since pressing it is how the user gets to read
        // the reason. Only a busy track or a missing clip disables it.
        button->setEnabled(!busy && hasClip);
        button->setDrawnOpacity(message ? 0.5 : 1.0);
    }

    using Case = model::GenerationStatus::Case;
    switch (state.status.kind()) {
        case Case::queued:
            // The position counts from zero: 0 reads "next up", and 2 reads "#3 in line".
            status_->setText(state.status.position() == 0
                                 ? QStringLiteral("Queued · next up")
                                 : QStringLiteral("Queued · #%1 in line").arg(state.status.position() + 1));
            break;
        case Case::pendingSwap:
            status_->setText(QStringLiteral("Queued · swaps next loop"));
            break;
        case Case::failed:
            status_->setText(state.status.message());
            break;
        // The old text may stay in the label, because the line is hidden in these two states.
        case Case::idle:
        case Case::generating:
            break;
    }
    const bool failed = state.status.kind() == Case::failed;
    status_->setVisible(state.status.kind() == Case::queued || state.status.kind() == Case::pendingSwap ||
                        failed);
    status_->setForegroundRole(failed ? QPalette::BrightText : QPalette::PlaceholderText);
    auto statusPalette = status_->palette();
    // BrightText is used here only as a slot for the failure red; the foreground role chosen above
    // decides whether the label draws with it or with the muted placeholder colour.
    statusPalette.setColor(QPalette::BrightText, QColor(255, 59, 48));
    status_->setPalette(statusPalette);

    refreshLook();
}

void ChannelCard::refreshLook() {
    const double target = targetOpacity();
    // A fade already running towards this target is left alone. Otherwise each refresh during
    // those 150 ms would restart it and stretch it out.
    if (fadeAnimation_->endValue().toDouble() != target ||
        fadeAnimation_->state() != QAbstractAnimation::Running) {
        // The tolerance absorbs floating-point differences, so a card that has arrived does not
        // start a fade with no visible effect.
        if (std::abs(opacity() - target) > 1e-6) {
            fadeAnimation_->stop();
            // Starting from the opacity drawn now avoids a jump when the target changes halfway: a
            // card at 0.7 on its way to 0.48 turns back from 0.7.
            fadeAnimation_->setStartValue(opacity());
            fadeAnimation_->setEndValue(target);
            fadeAnimation_->start();
        }
    }
    // Needed even when no fade starts, because the outline depends on solo alone. Soloing the only
    // audible card can leave its opacity at 1.0 and still add the outline.
    update();
}

void ChannelCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto scheme = kit::currentScheme();
    QPainterPath shape;
    // The outline is 2 wide and centred on this path, so it reaches 1 beyond it on each side. The
    // inset of 1 keeps it within the widget: at a width of 260 the path runs from 1 to 259 and the
    // stroke from 0 to 260.
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, StudioPalette::card.resolve(scheme));
    if (isOutlined()) {
        QPen pen(StudioPalette::accent.resolve(scheme, 0.85), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.strokePath(shape, pen);
    }
}

}  // namespace velmo::views::standard
