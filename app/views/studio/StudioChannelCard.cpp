// The studio channel card: layout, session reads and writes, mute and solo.

#include "views/studio/StudioChannelCard.h"

#include "model/LoopRules.h"
#include "playback/MixerController.h"
#include "views/kit/ClampedLabel.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FadeEffect.h"
#include "views/kit/FocusRing.h"
#include "views/kit/StudioFlatSlider.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/studio/SoftShadow.h"
#include "views/studio/StudioEditActions.h"
#include "views/studio/StudioEffectsPanel.h"
#include "views/studio/StudioGenerateControl.h"
#include "views/studio/StudioLabels.h"
#include "views/studio/StudioMenuPicker.h"
#include "views/studio/StudioSelectionButton.h"
#include "views/studio/StudioSquareButton.h"
#include "views/studio/StudioStatus.h"
#include "views/studio/TrackPromptField.h"
#include "views/track/PlatformColors.h"
#include "views/track/TrackInstrumentMenu.h"
#include "views/track/TrackWaveform.h"
#include "views/track/WaveformClipMenu.h"
#include "views/track/WaveformStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace velmo::views::studio {
namespace {

using kit::StudioPalette;

// Assembles one track's card and keeps it in step with the session. Data runs in a loop: a
// control's signal calls the controller, and the controller's sessionChanged brings refresh, which
// reads the track's state afresh and sets the widgets from it. The click handlers therefore leave
// the buttons' selected state alone. The card's look takes a second path: refreshLook gives the
// transition a new target, showLookFrame steps it on the clock, and paintEvent draws whatever look
// holds at that moment. The parts must all exist before the first refresh, which uses them without
// null checks.
constexpr int kInset = 16;
constexpr int kSpacing = 12;
constexpr qreal kCornerRadius = 6;
// Room around the body for the widest shadow (radius 12, 3 px down).
constexpr int kShadowMargin = 12;
constexpr qreal kShadowOffset = 3;
// Between the effects header's caption and its focus ring.
constexpr qreal kHeaderRingRoom = 5;
// About one frame of a 60 Hz display between the steps of an easing look; ten steps fill the 0.15 s.
constexpr std::chrono::milliseconds kLookFrame{15};

// Installs the layout on the row, which owns it. The zero margins let every row line up with the
// card's inset.
QHBoxLayout* rowLayout(QWidget* row, int spacing) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// The build calls run in the order the parts appear from top to bottom. The controller and the
// clock are kept by reference, so both must outlive the card.
StudioChannelCard::StudioChannelCard(model::TrackID track, playback::MixerController& controller,
                                     bool showsModelPicker, QWidget* parent, PauseClock& clock)
    : QWidget(parent),
      track_(track),
      controller_(controller),
      showsModelPicker_(showsModelPicker),
      clock_(clock) {
    auto* layout = new QVBoxLayout(this);
    // The shadow's room lies outside the inset: 12 + 16 = 28 px on the left, top and right, and 15
    // + 16 = 31 px at the bottom.
    layout->setContentsMargins(shadowMargins() + QMargins(kInset, kInset, kInset, kInset));
    layout->setSpacing(kSpacing);
    layout->addWidget(buildHeader());

    prompt_ = new TrackPromptField(this, clock_);
    connect(prompt_, &TrackPromptField::committed, this, &StudioChannelCard::commitPrompt);
    layout->addWidget(prompt_);

    layout->addWidget(buildLoopRow());
    layout->addWidget(buildWaveform());
    layout->addWidget(buildGainRow());
    layout->addWidget(buildActionRow());

    effects_ = new StudioEffectsPanel(track_, controller_, this);
    layout->addWidget(effects_);
    effectsHeaderRing_ = new kit::FocusRing(effects_->header(), this);

    // The failure's message in the system red of the scheme shown.
    failure_ = new QLabel(this);
    // The gateway's message as it came, never read as markup.
    failure_->setTextFormat(Qt::PlainText);
    failure_->setFont(statusFont());
    failure_->setWordWrap(true);
    layout->addWidget(failure_);
    // Takes up spare height, so that in a tall card the parts stay together at the top.
    layout->addStretch();

    connect(&controller_, &playback::MixerController::sessionChanged, this, &StudioChannelCard::refresh);
    // Registered once clipMenu_ and failure_ exist, since the callback uses both. The look holds
    // colours resolved for one scheme, so it is worked out again here and shown without easing.
    kit::followColorScheme(this, [this](platform::ColorScheme scheme) {
        clipMenu_->setActiveTint(StudioPalette::accent.resolve(scheme));
        QPalette red = failure_->palette();
        red.setColor(QPalette::WindowText, track::PlatformColors::red.resolve(scheme));
        failure_->setPalette(red);
        refreshLook(false);
    });
    // The card is not visible yet, so this first fill jumps to its look instead of easing into it.
    refresh();
}

QWidget* StudioChannelCard::buildHeader() {
    auto* header = new QWidget(this);
    auto* layout = rowLayout(header, 8);
    layout->setAlignment(Qt::AlignTop);

    auto* title = new QWidget(header);
    auto* titleLayout = new QVBoxLayout(title);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(4);
    // A long instrument label gives the name an ellipsis rather than pushing into the Generate control.
    name_ = new kit::ClampedLabel(1, title);
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    styleStudioLabel(name_, kit::studioFont(kit::StudioFace::bold, 19), StudioPalette::primaryText);
    titleLayout->addWidget(name_);
    instrument_ = new track::TrackInstrumentMenu(title);
    connect(instrument_, &track::TrackInstrumentMenu::instrumentChosen, this,
            [this](const std::optional<QString>& label) { controller_.setInstrumentLabel(label, track_); });
    titleLayout->addWidget(instrument_, 0, Qt::AlignLeft);
    status_ = new StudioStatus(title);
    titleLayout->addWidget(status_, 0, Qt::AlignLeft);
    // The pill's glow spreads over the card around it; the card paints it under the pill.
    connect(status_, &StudioStatus::glowChanged, this, [this] {
        const QRectF pill(status_->mapTo(this, QPointF(0, 0)), QSizeF(status_->size()));
        const qreal room = StudioStatus::kSwollenGlow + 1;
        update(pill.adjusted(-room, -room, room, room).toAlignedRect());
    });
    layout->addWidget(title, 0, Qt::AlignTop);

    // Pushes the Generate control and the clear button to the trailing edge.
    layout->addStretch();
    generate_ = new StudioGenerateControl(track_, controller_, showsModelPicker_, header);
    layout->addWidget(generate_, 0, Qt::AlignTop);
    clear_ = new StudioClearButton(header);
    connect(clear_, &QAbstractButton::clicked, this, [this] { controller_.clearTrack(track_); });
    layout->addWidget(clear_, 0, Qt::AlignTop);
    return header;
}

QWidget* StudioChannelCard::buildLoopRow() {
    auto* row = new QWidget(this);
    auto* layout = rowLayout(row, 8);
    layout->addWidget(
        makeStudioLabel(QStringLiteral("LOOP"), statusFont(11), StudioPalette::secondaryText, row));
    loopLength_ = new StudioMenuPicker(QStringLiteral("Loop length"),
                                       kit::studioFont(kit::StudioFace::regular, 12), row);
    // The index refers to loopOptions_, which refresh replaces together with the picker's entries;
    // the two must keep the same order. With lengths of 1, 2 and 4 bars, index 2 sets 4 bars. An
    // index outside the list, such as -1, is ignored.
    connect(loopLength_, &StudioMenuPicker::chosen, this, [this](int index) {
        if (index >= 0 && index < loopOptions_.size())
            controller_.setLoopBars(loopOptions_.at(index), track_);
    });
    layout->addWidget(loopLength_);
    layout->addStretch();
    loopMode_ = new StudioSelectionButton(QStringLiteral("Loop"), row);
    sectionMode_ = new StudioSelectionButton(QStringLiteral("Section"), row);
    connect(loopMode_, &QAbstractButton::clicked, this, [this] { selectMode(model::SelectionMode::loop); });
    connect(sectionMode_, &QAbstractButton::clicked, this,
            [this] { selectMode(model::SelectionMode::section); });
    layout->addWidget(loopMode_);
    layout->addWidget(sectionMode_);
    return row;
}

QWidget* StudioChannelCard::buildWaveform() {
    // One call makes both the strip and its clip menu. Only the strip is returned for the card's
    // layout, as the menu lies over it.
    const auto waveform = track::makeTrackWaveform(track_, controller_, this);
    strip_ = waveform.strip;
    clipMenu_ = waveform.clipMenu;
    strip_->setStudio(true);
    return strip_;
}

QWidget* StudioChannelCard::buildGainRow() {
    auto* row = new QWidget(this);
    auto* layout = rowLayout(row, 10);
    layout->addWidget(
        makeStudioLabel(QStringLiteral("GAIN"), statusFont(11), StudioPalette::secondaryText, row));
    // The range is a linear factor: 1 shows as 100% and the upper end, 2, as 200%.
    gain_ = new kit::StudioFlatSlider(0, 2, row);
    gain_->setAccessibleLabel(QStringLiteral("Gain"));
    connect(gain_, &kit::StudioFlatSlider::valueEdited, this,
            [this](double gain) { controller_.setGain(track_, gain); });
    layout->addWidget(gain_, 1);
    gainText_ = makeStudioLabel(QString(), statusFont(11), StudioPalette::primaryText, row);
    // A fixed width keeps the slider from changing length as the text goes from "5%" to "200%".
    gainText_->setFixedWidth(38);
    gainText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(gainText_);
    return row;
}

QWidget* StudioChannelCard::buildActionRow() {
    auto* row = new QWidget(this);
    auto* layout = rowLayout(row, 8);
    // Mute and Solo stay level with the first line of edit actions when a narrow card wraps them.
    auto* toggles = new QWidget(row);
    auto* togglesLayout = rowLayout(toggles, 8);
    mute_ = new StudioSelectionButton(QStringLiteral("Mute"), toggles);
    solo_ = new StudioSelectionButton(QStringLiteral("Solo"), toggles);
    connect(mute_, &QAbstractButton::clicked, this, &StudioChannelCard::toggleMute);
    connect(solo_, &QAbstractButton::clicked, this, &StudioChannelCard::toggleSolo);
    togglesLayout->addWidget(mute_, 0, Qt::AlignVCenter);
    togglesLayout->addWidget(solo_, 0, Qt::AlignVCenter);
    layout->addWidget(toggles, 0, Qt::AlignTop);
    layout->addStretch();
    editActions_ = new StudioEditActions(track_, controller_, row);
    layout->addWidget(editActions_);
    // Needs editActions_, so it comes after that is built. The box is as tall as one line of
    // actions, or taller if the toggles need it; the toggles are centred in it and the box is
    // aligned to the top, which puts them level with the first line.
    toggles->setFixedHeight(std::max(editActions_->lineHeight(), toggles->sizeHint().height()));
    return row;
}

QString StudioChannelCard::promptPlaceholder(const std::optional<QString>& instrument) {
    // An empty label counts as no label; otherwise the sentence would have a gap where the
    // instrument belongs.
    if (instrument && !instrument->isEmpty())
        return QStringLiteral("Describe an isolated %1 stem").arg(instrument->toLower());
    return QStringLiteral("Describe an isolated musical stem");
}

QString StudioChannelCard::loopLengthText(qint64 bars) {
    return bars == 1 ? QStringLiteral("1 bar") : QStringLiteral("%1 bars").arg(bars);
}

// Runs on every session change, whichever track it concerned, and sets everything again rather
// than working out what differs. It works on the state as read at the start.
void StudioChannelCard::refresh() {
    const auto& session = controller_.session();
    const auto state = session.trackState(track_);
    const bool hasClip = state.clip.has_value();

    name_->setFullText(controller_.displayName(track_));
    instrument_->setInstrument(state.instrument);
    status_->setStatus(state.status, hasClip);
    clear_->setVisible(hasClip);
    // While the track is busy the button stays in place but cannot be pressed.
    clear_->setEnabled(!state.status.isBusy());

    prompt_->setPlaceholder(promptPlaceholder(state.instrument));
    prompt_->setText(state.prompt);

    // The loop lengths the session's tempo allows; a stored length outside them is still named.
    loopOptions_ = model::allowedLoopBars(session.music.beatsPerBar, session.music.bpm);
    QStringList options;
    for (const qint64 bars : loopOptions_)
        options << loopLengthText(bars);
    // indexOf gives -1 for a stored length that is not on offer, so no entry is marked; the
    // separate text still names it. With 1, 2 and 4 on offer and 3 stored, the picker gets -1 and
    // "3 bars".
    loopLength_->setOptions(options, static_cast<int>(loopOptions_.indexOf(state.loopBars)),
                            loopLengthText(state.loopBars));
    loopMode_->setSelected(state.selectionMode == model::SelectionMode::loop);
    sectionMode_->setSelected(state.selectionMode == model::SelectionMode::section);
    // The mode can only be changed while there is a clip, though the stored mode is still shown
    // without one.
    loopMode_->setEnabled(hasClip);
    sectionMode_->setEnabled(hasClip);

    strip_->showTrack(state, session.music);
    clipMenu_->showForClip(state.clip);

    gain_->setValue(state.gain);
    // Rounded to whole percent: a gain of 1.25 reads "125%". The doubled percent sign prints a
    // single one.
    gainText_->setText(QString::asprintf("%.0f%%", state.gain * 100));

    mute_->setSelected(state.muted);
    solo_->setSelected(state.soloed);

    const bool failed = state.status.kind() == model::GenerationStatus::Case::failed;
    failure_->setVisible(failed);
    // Cleared when the track is not failed, so that an old message does not linger in the hidden
    // label.
    failure_->setText(failed ? state.status.message() : QString());

    refreshLook(true);
}

// Works out the look the session's flags ask for and heads there, by easing if animated is set and
// the card is visible, otherwise in one jump.
void StudioChannelCard::refreshLook(bool animated) {
    const ChannelCardLook target = channelCardLook(controller_.session(), track_, kit::currentScheme());
    // Most session changes leave the look alone. Returning here spares them a repaint and lets an
    // easing under way run on undisturbed. A call without animation goes on even with an equal
    // target, so that it ends a running easing and repaints.
    if (target == lookTransition_.target() && animated)
        return;
    if (animated && isVisible())
        lookTransition_.moveTo(target, clock_.now());
    else
        lookTransition_.jumpTo(target);
    showLookFrame();
}

ChannelCardLook StudioChannelCard::shownLook() const {
    return lookTransition_.shownAt(clock_.now());
}

void StudioChannelCard::showLookFrame() {
    const ChannelCardLook shown = shownLook();
    // Fully opaque, the card carries no effect: one would draw the whole card into a pixmap of its own for
    // every small repaint inside it (a moving playhead), and even switched off it makes Qt paint such a
    // repaint down from the window.
    kit::setFadeOpacity(*this, shown.opacity);
    update();
    // At most one wait is pending: a new target set in mid-easing is picked up by the frame
    // already asked for. Once the transition has stopped moving no further wait is made, and the
    // chain ends.
    if (lookTransition_.isMovingAt(clock_.now()) && !lookFrame_) {
        lookFrame_ = clock_.wait(kLookFrame, this, [this] {
            // The id is cleared before the next frame is drawn; otherwise the check above would
            // find a wait still pending and the easing would stop after one step.
            lookFrame_.reset();
            showLookFrame();
        });
    }
}

// For a widget of 424 by 327 px this gives a body of 400 by 300 px, starting at 12, 12.
QRectF StudioChannelCard::bodyRect() const {
    return QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
}

// The shadow is shifted 3 px down, so the bottom needs 12 + 3 = 15 px where the other sides need
// 12.
QMargins StudioChannelCard::shadowMargins() {
    return {kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin + qRound(kShadowOffset)};
}

void StudioChannelCard::paintEvent(QPaintEvent* event) {
    const auto scheme = kit::currentScheme();
    const ChannelCardLook look = shownLook();
    QPainter painter(this);
    // The key must hold everything the drawing below depends on besides the size; a value left out
    // would leave a stale background on screen. The glow and the focus ring are painted
    // afterwards, straight onto the card, so they can change without the background being drawn
    // again.
    background_.paint(painter, *this, event->rect(), BackgroundKey{look, scheme}, [&](QPainter& into) {
        into.setRenderHint(QPainter::Antialiasing);
        const QRectF body = bodyRect();
        paintSoftShadow(into, body, kCornerRadius, look.shadow, look.shadowRadius, QPointF(0, kShadowOffset));
        into.setPen(Qt::NoPen);
        into.setBrush(StudioPalette::card.resolve(scheme));
        into.drawRoundedRect(body, kCornerRadius, kCornerRadius);
        // A pen is centred on its path. Moving the path in by half the pen's width keeps the whole
        // outline within the body: a 2 px outline runs along a path 1 px in and covers the outer 2
        // px.
        const qreal half = look.outlineWidth / 2;
        into.setPen(QPen(look.outline, look.outlineWidth));
        into.setBrush(Qt::NoBrush);
        into.drawRoundedRect(body.adjusted(half, half, -half, -half), kCornerRadius, kCornerRadius);
    });
    painter.setRenderHint(QPainter::Antialiasing);
    status_->paintGlow(painter, status_->mapTo(this, QPointF(0, 0)));
    // Around the header's triangle and caption, with room to spare on the card's inset.
    const QAbstractButton* header = effects_->header();
    // The width is the one the header's text asks for, not the widget's own, so the ring hugs the
    // caption even where the header is stretched across the card.
    const QRectF caption(QPointF(header->mapTo(this, QPoint(0, 0))),
                         QSizeF(header->sizeHint().width(), header->height()));
    effectsHeaderRing_->paint(
        painter, caption.adjusted(-kHeaderRingRoom, -kHeaderRingRoom, kHeaderRingRoom, kHeaderRingRoom),
        kCornerRadius);
}

void StudioChannelCard::commitPrompt(const QString& prompt) {
    // The edit borrows prompt by reference, so it is only valid during this call and must not be
    // kept for later.
    controller_.updateTrack(track_, [&prompt](model::TrackState& state) { state.prompt = prompt; });
}

void StudioChannelCard::selectMode(model::SelectionMode mode) {
    controller_.updateTrack(track_, [mode](model::TrackState& state) { state.selectionMode = mode; });
}

// Flips the flag held in the session, not the button's own state, so a press acts on the true
// value even if it was changed elsewhere.
void StudioChannelCard::toggleMute() {
    controller_.setMuted(track_, !controller_.session().trackState(track_).muted);
}

void StudioChannelCard::toggleSolo() {
    controller_.setSoloed(track_, !controller_.session().trackState(track_).soloed);
}

}  // namespace velmo::views::studio
