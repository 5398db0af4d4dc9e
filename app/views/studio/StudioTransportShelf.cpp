// The transport shelf: its groups, the choice between one row and three, and the guarded writes.

#include "views/studio/StudioTransportShelf.h"

#include "playback/MixerController.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFlatSlider.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"
#include "views/studio/StudioMenuPicker.h"
#include "views/studio/StudioSquareButton.h"
#include "views/track/GenreMenu.h"
#include "views/track/HarmonyChoices.h"
#include "views/track/LinkPhaseProgress.h"
#include "views/track/LinkSyncIndicator.h"
#include "views/track/LinkToolbar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmo::views::studio {
namespace {

using kit::StudioPalette;

// Builds the control groups once and afterwards only moves them between a one-row and a three-row
// layout. Controller signals lead to refresh(), which sets the controls from the controller's
// state; clicks and slider edits go the other way through play(), stop(), writeTempo() and
// stepTempo(), which check that state again before acting. Resizes and layout requests lead to
// fitLayout(), which calls arrange() when the width crosses oneRowWidth(). heightForWidth() uses
// the same threshold, so the height told to the parent matches the layout chosen. The groups must
// exist before the constructor calls arrange() and refresh().
constexpr int kPadding = 14;
constexpr int kOneRowSpacing = 14;
constexpr int kLinkGroupSpacing = 8;
constexpr int kThreeRowSpacing = 12;
constexpr double kLowestTempo = 40;
constexpr double kHighestTempo = 240;

const QString kLockedTooltip =
    QStringLiteral("Tempo locks once a loop is loaded. Clear all tracks to change it.");
const QString kFreeTooltip = QStringLiteral("Session tempo");

// Zero margins keep each group's size hint down to its controls and their gaps, so the shelf's
// width sums need no correction for hidden padding.
QHBoxLayout* groupLayout(QWidget* group, int spacing) {
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignVCenter);
    return layout;
}

// A label in one of the palette's text roles that follows the colour scheme.
QLabel* paletteLabel(const QString& text, const QFont& font, const kit::ColorRole& role) {
    // Made without a parent; adding it to a group's layout gives it one. `role` is captured by
    // reference and read again on later scheme changes, so pass only a role that outlives the
    // label, as the palette's own do, never a temporary.
    auto* label = new QLabel(text);
    label->setFont(font);
    kit::followColorScheme(label, [label, &role](kit::ColorScheme scheme) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, role.resolve(scheme));
        label->setPalette(palette);
    });
    return label;
}

}  // namespace

// The controller is kept by reference and must outlive the shelf.
StudioTransportShelf::StudioTransportShelf(playback::MixerController& controller,
                                           bool showsGlobalHarmonyControls, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    // The flag makes a parent layout ask heightForWidth(), which it must, since the shelf grows
    // taller when it gets too narrow for one row.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    transportGroup_ = buildTransportGroup();
    tempoGroup_ = buildTempoGroup();
    if (showsGlobalHarmonyControls)
        harmonyGroup_ = buildHarmonyGroup();
    linkGroup_ = buildLinkGroup();
    // Only the Link group gives way when its status line is longer than the row has room for.
    for (QWidget* group : {transportGroup_, tempoGroup_, harmonyGroup_})
        if (group)
            group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    divider_ = new QWidget(this);
    divider_->setFixedSize(1, 28);
    kit::followColorScheme(divider_, [this](kit::ColorScheme scheme) {
        divider_->setStyleSheet(QStringLiteral("background: %1;")
                                    .arg(StudioPalette::border.resolve(scheme).name(QColor::HexArgb)));
    });
    kit::followColorScheme(this);

    // Called directly because fitLayout() acts only on a change, and oneRow_ starts out true: a
    // shelf wide enough from the start would never get a layout.
    arrange(true);
    refresh();
    // All three signals run the same full refresh, so it does not matter which arrives first or
    // whether several report one change.
    connect(&controller_, &playback::MixerController::sessionChanged, this, &StudioTransportShelf::refresh);
    connect(&controller_, &playback::MixerController::isPlayingChanged, this, &StudioTransportShelf::refresh);
    connect(&controller_, &playback::MixerController::linkConnectionStateChanged, this,
            &StudioTransportShelf::refresh);
}

QWidget* StudioTransportShelf::buildTransportGroup() {
    auto* group = new QWidget(this);
    auto* layout = groupLayout(group, 7);
    play_ = new kit::StudioButton(kit::StudioButton::Kind::primary, QStringLiteral("Play"), group);
    stop_ = new kit::StudioButton(kit::StudioButton::Kind::secondary, QStringLiteral("Stop"), group);
    layout->addWidget(play_);
    layout->addWidget(stop_);
    connect(play_, &QAbstractButton::clicked, this, &StudioTransportShelf::play);
    connect(stop_, &QAbstractButton::clicked, this, &StudioTransportShelf::stop);
    return group;
}

QWidget* StudioTransportShelf::buildTempoGroup() {
    auto* group = new QWidget(this);
    auto* layout = groupLayout(group, 8);
    const QFont captionFont = kit::monospacedFont(11, QFont::Medium);
    layout->addWidget(paletteLabel(QStringLiteral("BPM"), captionFont, StudioPalette::secondaryText));

    auto* lock = new QLabel(group);
    lock->setAccessibleName(QStringLiteral("Tempo locked"));
    lock->setFixedSize(11, 11);
    kit::followColorScheme(lock, [lock](kit::ColorScheme scheme) {
        lock->setPixmap(
            kit::symbolPixmap(QStringLiteral("lock.fill"), 11, StudioPalette::secondaryText.resolve(scheme)));
    });
    // Kept as a plain QWidget, since from here on only its visibility changes; the pixmap is set
    // through the local QLabel pointer.
    lock_ = lock;
    layout->addWidget(lock_);

    decrease_ = new StudioTempoStepButton(QStringLiteral("\u2212"), QStringLiteral("Decrease tempo"), group);
    slider_ = new kit::StudioFlatSlider(kLowestTempo, kHighestTempo, 1, group);
    slider_->setFixedSize(116, 24);
    slider_->setAccessibleLabel(QStringLiteral("Tempo"));
    increase_ = new StudioTempoStepButton(QStringLiteral("+"), QStringLiteral("Increase tempo"), group);
    layout->addWidget(decrease_);
    layout->addWidget(slider_);
    layout->addWidget(increase_);

    readout_ = paletteLabel({}, kit::monospacedFont(12, QFont::Medium), StudioPalette::primaryText);
    // A fixed width with right alignment keeps the group's size steady when the tempo goes from
    // two digits to three, as from 99 to 100.
    readout_->setFixedWidth(28);
    readout_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(readout_);

    // The buttons pass only a direction of one BPM; stepTempo() works out the new value from the
    // session, not from the slider or the readout.
    connect(decrease_, &QAbstractButton::clicked, this, [this] { stepTempo(-1); });
    connect(increase_, &QAbstractButton::clicked, this, [this] { stepTempo(1); });
    connect(slider_, &kit::StudioFlatSlider::valueEdited, this, &StudioTransportShelf::writeTempo);
    return group;
}

QWidget* StudioTransportShelf::buildHarmonyGroup() {
    auto* group = new QWidget(this);
    auto* layout = groupLayout(group, 8);
    genre_ = new track::GenreMenu(group);
    // Set like the cards' menu pickers.
    const QFont pickerFont = kit::studioFont(kit::StudioFace::regular, 12);
    key_ = new StudioMenuPicker(QStringLiteral("Key"), pickerFont, group);
    key_->setFixedWidth(72);
    scale_ = new StudioMenuPicker(QStringLiteral("Scale"), pickerFont, group);
    scale_->setFixedWidth(112);
    layout->addWidget(genre_);
    layout->addWidget(key_);
    layout->addWidget(scale_);
    // Takes the three pickers, so it has to come after they are made. It links them to the
    // controller; refresh() later fills in their current values.
    track::bindHarmonyChoices(controller_, this, genre_, key_, scale_, &StudioMenuPicker::chosen);
    return group;
}

QWidget* StudioTransportShelf::buildLinkGroup() {
    auto* group = new QWidget(this);
    auto* layout = groupLayout(group, kLinkGroupSpacing);
    linkIndicator_ = new track::LinkSyncIndicator(controller_.playbackPresentation(), group);
    linkMenu_ = new track::LinkToolbar(controller_, group);
    layout->addWidget(linkIndicator_);
    layout->addWidget(linkMenu_);
    return group;
}

// Defined here because the header only forward-declares the button class, and converting its
// pointer to QAbstractButton* needs the full definition. The same holds for increaseButton().
QAbstractButton* StudioTransportShelf::decreaseButton() const {
    return decrease_;
}

QAbstractButton* StudioTransportShelf::increaseButton() const {
    return increase_;
}

int StudioTransportShelf::linkGroupPlace() const {
    // The least the Link group needs in the state that needs most: the dot and an ellipsis for the status
    // line, then the phase bar and the menu's "Link 99" while connected, or the menu's "Link unavailable"
    // after a failure. The status line gets more when the row has room and is cut when not, so what Link
    // says never changes the shelf's layout or height.
    using State = playback::TransportSyncConnectionState;
    const int spacing = track::LinkSyncIndicator::kSpacing;
    const int status = track::LinkSyncIndicator::kDotSize + spacing + linkIndicator_->statusEllipsisWidth();
    // With a status part of 30, a spacing of 6, a bar of 40 and a menu of 60, this gives 30 + 6 +
    // 40 + 8 + 60 = 144.
    const int connected = status + spacing + linkIndicator_->phaseBar()->width() + kLinkGroupSpacing +
                          linkMenu_->widthFor(State::connected(99));
    const int failed = status + kLinkGroupSpacing + linkMenu_->widthFor(State::failed(QString()));
    return std::max(connected, failed);
}

// Adds up hints and fixed sizes rather than current geometry of the groups, so the result does not
// depend on which layout is in use.
int StudioTransportShelf::oneRowWidth() const {
    int width = transportGroup_->sizeHint().width() + divider_->width() + tempoGroup_->sizeHint().width() +
                linkGroupPlace();
    // The divider counts as an item: transport, divider, tempo and Link have 3 gaps, 42 px;
    // harmony adds a fourth, making 56 px.
    int groups = 4;
    if (harmonyGroup_) {
        width += harmonyGroup_->sizeHint().width();
        ++groups;
    }
    width += (groups - 1) * kOneRowSpacing;
    // The minimum applies to the content before the padding, so the smallest possible result is
    // 720 + 28 = 748.
    return std::max(kMinimumOneRowWidth, width) + 2 * kPadding;
}

// With heights of 32 for transport, 24 for tempo, 28 for harmony and 20 for Link, one row needs 32
// + 28 = 60, and three rows need 32 + 28 + 20 + 24 + 28 = 132. Tempo and harmony share the second
// row, so only the taller counts. The threshold must stay the one fitLayout() uses, or the parent
// would reserve the wrong height.
int StudioTransportShelf::heightForWidth(int width) const {
    const int transport = transportGroup_->sizeHint().height();
    const int tempo = tempoGroup_->sizeHint().height();
    const int harmony = harmonyGroup_ ? harmonyGroup_->sizeHint().height() : 0;
    const int link = linkGroup_->sizeHint().height();
    if (width >= oneRowWidth())
        return std::max({transport, tempo, harmony, link, divider_->height()}) + 2 * kPadding;
    return transport + std::max(tempo, harmony) + link + 2 * kThreeRowSpacing + 2 * kPadding;
}

QSize StudioTransportShelf::sizeHint() const {
    const int width = oneRowWidth();
    return {width, heightForWidth(width)};
}

// The narrowest useful width is that of the widest of the three rows. This is what limits the
// shelf from below, as arrange() switches off the layouts' own size constraint.
QSize StudioTransportShelf::minimumSizeHint() const {
    const int rowTwo = tempoGroup_->sizeHint().width() +
                       (harmonyGroup_ ? harmonyGroup_->sizeHint().width() + kThreeRowSpacing : 0);
    const int width =
        std::max({transportGroup_->sizeHint().width(), rowTwo, linkGroup_->sizeHint().width()}) +
        2 * kPadding;
    return {width, heightForWidth(width)};
}

void StudioTransportShelf::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitLayout();
}

bool StudioTransportShelf::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A group that grows or shrinks (the Link status gaining its phase bar) changes the one-row width.
    if (event->type() == QEvent::LayoutRequest)
        fitLayout();
    return handled;
}

void StudioTransportShelf::fitLayout() {
    const bool oneRow = width() >= oneRowWidth();
    // Rearranging only on a change also ends the cycle: arrange() calls updateGeometry(), which
    // can bring another LayoutRequest, and at the same width that one finds nothing to do.
    if (oneRow != oneRow_)
        arrange(oneRow);
}

void StudioTransportShelf::arrange(bool oneRow) {
    // The old layout must go before a new one is made, as a QWidget accepts only one and would
    // refuse the second. On the first call layout_ is null and the delete does nothing. The nested
    // second row belongs to the three-row layout and is deleted along with it.
    oneRow_ = oneRow;
    // The groups outlive the layouts that place them: only the layout items go.
    delete layout_;
    if (oneRow) {
        auto* row = new QHBoxLayout(this);
        row->setSpacing(kOneRowSpacing);
        row->addWidget(transportGroup_, 0, Qt::AlignVCenter);
        row->addWidget(divider_, 0, Qt::AlignVCenter);
        row->addWidget(tempoGroup_, 0, Qt::AlignVCenter);
        if (harmonyGroup_)
            row->addWidget(harmonyGroup_, 0, Qt::AlignVCenter);
        row->addWidget(linkGroup_, 0, Qt::AlignVCenter);
        // Takes up the spare width at the right end, so the groups stay together on the left.
        row->addStretch(1);
        divider_->show();
        layout_ = row;
    } else {
        auto* rows = new QVBoxLayout(this);
        rows->setSpacing(kThreeRowSpacing);
        // Left alignment keeps the group at its own width; without it the column would stretch it
        // across the shelf.
        rows->addWidget(transportGroup_, 0, Qt::AlignLeft);
        auto* rowTwo = new QHBoxLayout;
        rowTwo->setSpacing(kThreeRowSpacing);
        rowTwo->addWidget(tempoGroup_, 0, Qt::AlignVCenter);
        if (harmonyGroup_)
            rowTwo->addWidget(harmonyGroup_, 0, Qt::AlignVCenter);
        rowTwo->addStretch(1);
        rows->addLayout(rowTwo);
        rows->addWidget(linkGroup_, 0, Qt::AlignLeft);
        // No layout places the divider now, so if left visible it would stay at its old position
        // among the rows.
        divider_->hide();
        layout_ = rows;
    }
    layout_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    // The shelf chooses between its layouts by its width; neither may hold the shelf at its own minimum.
    layout_->setSizeConstraint(QLayout::SetNoConstraint);
    updateGeometry();
}

// Sets the values from scratch each time and remembers nothing between calls, so calling it once
// too often does no harm.
void StudioTransportShelf::refresh() {
    const auto& session = controller_.session();
    const bool playing = controller_.isPlaying();
    play_->setEnabled(!playing);
    stop_->setEnabled(playing);

    const bool locked = controller_.hasAnyClip();
    // A hidden sign takes no room: showing it widens the tempo group by 11 px plus a gap of 8,
    // which can raise oneRowWidth() and bring fitLayout() into play. Sign and tooltip follow
    // loaded clips alone, while the slider is also disabled by a Link connection.
    lock_->setVisible(locked);
    tempoGroup_->setToolTip(locked ? kLockedTooltip : kFreeTooltip);
    slider_->setEnabled(tempoIsFree());
    slider_->setValue(session.music.bpm);
    // The step buttons take their state from the controller's own checks, not from tempoIsFree().
    decrease_->setEnabled(controller_.canDecreaseBPM());
    increase_->setEnabled(controller_.canIncreaseBPM());
    // The whole part, truncated toward zero: 127.6 BPM reads 127.
    readout_->setText(QString::number(static_cast<long long>(std::trunc(session.music.bpm))));

    if (harmonyGroup_) {
        genre_->setGenre(session.genre);
        key_->setOptions(track::keyOptions(), track::keyOption(session));
        scale_->setOptions(track::scaleOptions(), track::scaleOption(session));
    }

    linkIndicator_->setState(controller_.linkConnectionState());
}

// The one rule for a free tempo, shared by refresh() and both write paths: a Link connection or a
// single loaded clip is enough to lock it.
bool StudioTransportShelf::tempoIsFree() const {
    return !controller_.linkConnectionState().isConnected() && !controller_.hasAnyClip();
}

// The controller is driven by a toggle, so the check matters: a Play click that arrives when
// playback already runs would otherwise stop it. stop() guards the opposite case.
void StudioTransportShelf::play() {
    if (!controller_.isPlaying())
        controller_.togglePlayback();
}

void StudioTransportShelf::stop() {
    if (controller_.isPlaying())
        controller_.togglePlayback();
}

// When the write is refused, the slider has already moved under the user's hand, so it is set back
// to the session's tempo.
void StudioTransportShelf::writeTempo(double bpm) {
    // A drag begun before Link connected or a clip loaded must not move a locked tempo.
    if (tempoIsFree())
        controller_.setBPM(bpm);
    else
        slider_->setValue(controller_.session().music.bpm);
}

void StudioTransportShelf::stepTempo(double delta) {
    // Keeps the fraction: 127.6 steps up to 128.6. Near the ends the step is cut short, so 239.5
    // goes to 240 and 40.3 goes down to 40.
    if (tempoIsFree())
        controller_.setBPM(std::clamp(controller_.session().music.bpm + delta, kLowestTempo, kHighestTempo));
}

void StudioTransportShelf::paintEvent(QPaintEvent* event) {
    const auto scheme = kit::currentScheme();
    QPainter painter(this);
    // The drawing is cached by size and scheme, so the callback may depend on nothing else, or an
    // outdated picture would stay on screen. It must draw with `into`, and set its hints there,
    // not on `painter`.
    frame_.paint(painter, *this, event->rect(), scheme, [&](QPainter& into) {
        into.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the 1 px border on whole pixels and inside the widget: at a
        // width of 800 it runs from 0.5 to 799.5.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        into.setPen(QPen(StudioPalette::border.resolve(scheme), 1));
        into.setBrush(StudioPalette::surface.resolve(scheme));
        into.drawRoundedRect(bounds, 6, 6);
    });
}

}  // namespace velmo::views::studio
