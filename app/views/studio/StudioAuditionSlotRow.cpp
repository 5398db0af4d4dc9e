// A variation slot's row: progress, failure or a candidate to audition.

#include "views/studio/StudioAuditionSlotRow.h"

#include "playback/MixerController.h"
#include "views/kit/ActivityIndicator.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FocusRing.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"
#include "views/studio/PickerRows.h"
#include "views/track/AuditionPicker.h"
#include "views/track/VariantWaveform.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace velmo::views::studio {
namespace {

using kit::StudioPalette;
using Phase = model::VariationPhase::Case;

// Builds and restyles one row for a variation slot. The constructor chooses the row's contents
// once, from the slot's phase, and nothing swaps the slot afterwards, so a slot that moves on to
// another phase needs a new row. What does change is the three picks: setPicks stores them, and
// restyle combines them with what the controller says is heard to set the status text, colours and
// playhead. A press on a ready row goes through audition to the controller and leaves the row's
// own picks as they were.
int statusWidth(const QFont& font) {
    const QFontMetrics metrics(font);
    int width = 0;
    for (const auto* status : {"Audition", "Queued…", "Playing"})
        width = std::max(width, metrics.horizontalAdvance(QString::fromUtf8(status)));
    return width;
}

}  // namespace

// Serves queued and loading slots alike. Index and queue position both count from zero and are
// shown from one: index 1 at position 2 reads "Variation 2 is #3 in line…". A loading slot's
// position is not looked at.
QString variationProgressText(const model::VariationSlot& slot) {
    const QString number = QString::number(slot.index + 1);
    if (slot.phase.kind() == Phase::loading)
        return QStringLiteral("Generating variation %1…").arg(number);
    if (slot.phase.position() == 0)
        return QStringLiteral("Variation %1 is next in line…").arg(number);
    return QStringLiteral("Variation %1 is #%2 in line…").arg(number).arg(slot.phase.position() + 1);
}

// Only the ready case creates waveform_ and connects clicked, which is why other rows do nothing
// when pressed. The controller is kept by reference and must outlive the row.
StudioAuditionSlotRow::StudioAuditionSlotRow(const model::VariationSlot& slot, model::TrackID track,
                                             const std::optional<QUuid>& selected,
                                             const std::optional<QUuid>& queued,
                                             const std::optional<QUuid>& active,
                                             playback::MixerController& controller, QWidget* parent)
    : QAbstractButton(parent),
      slot_(slot),
      controller_(controller),
      selected_(selected),
      queued_(queued),
      active_(active),
      focusRing_(new kit::FocusRing(this)) {
    auto* layout = new QHBoxLayout(this);
    text_ = new QLabel(this);
    // A failure reads the gateway's own words, which must never be taken for markup.
    text_->setTextFormat(Qt::PlainText);
    switch (slot_.phase.kind()) {
        case Phase::queued:
        case Phase::loading:
            layout->setContentsMargins(0, 10, 0, 10);
            layout->setSpacing(10);
            layout->addWidget(new kit::ActivityIndicator(16, this));
            text_->setText(variationProgressText(slot_));
            text_->setFont(kit::studioFont(kit::StudioFace::regular, 13));
            layout->addWidget(text_, 1);
            break;
        case Phase::failed: {
            layout->setContentsMargins(0, 10, 0, 10);
            layout->setSpacing(10);
            auto* icon = new QLabel(this);
            icon->setFixedSize(14, 14);
            kit::followColorScheme(icon, [icon](kit::ColorScheme scheme) {
                icon->setPixmap(kit::symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 14,
                                                  StudioPalette::accent.resolve(scheme)));
            });
            layout->addWidget(icon);
            text_->setText(slot_.phase.message());
            text_->setFont(kit::studioFont(kit::StudioFace::regular, 13));
            text_->setWordWrap(true);
            layout->addWidget(text_, 1);
            break;
        }
        case Phase::ready:
            layout->setContentsMargins(10, 10, 10, 10);
            layout->setSpacing(12);
            waveform_ = new track::VariantWaveform(track, controller_.playbackPresentation(), this);
            // Dereferenced unchecked: a ready phase must carry a candidate.
            waveform_->setClip(slot_.phase.candidate()->clip);
            layout->addWidget(waveform_, 1);
            // Set before the minimum width, which is measured with the label's own font.
            text_->setFont(kit::monospacedFont(11, QFont::Medium));
            // As wide as the widest status, so the rows' waveforms keep one width whatever each row reads.
            text_->setMinimumWidth(statusWidth(text_->font()));
            layout->addWidget(text_);
            kit::usePointingHandCursor(this);
            connect(this, &QAbstractButton::clicked, this, &StudioAuditionSlotRow::audition);
            break;
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(kPickerRowHeight);
    // Registered last because restyle uses text_, and on a ready row waveform_ as well.
    kit::followColorScheme(this, [this](kit::ColorScheme) { restyle(); });
}

void StudioAuditionSlotRow::setPicks(const std::optional<QUuid>& selected, const std::optional<QUuid>& queued,
                                     const std::optional<QUuid>& active) {
    selected_ = selected;
    queued_ = queued;
    active_ = active;
    restyle();
}

bool StudioAuditionSlotRow::isSelected() const {
    const auto& candidate = slot_.phase.candidate();
    return candidate && selected_ == candidate->id;
}

QString StudioAuditionSlotRow::shownText() const {
    return text_->text();
}

void StudioAuditionSlotRow::restyle() {
    const auto scheme = kit::currentScheme();
    const auto& candidate = slot_.phase.candidate();
    // Such a row keeps the text its constructor gave it and only follows the colour scheme. The
    // return also keeps the code below away from waveform_, which is null here.
    if (!candidate) {
        setTextColor(text_, StudioPalette::secondaryText.resolve(scheme));
        return;
    }
    // "Playing" only while the candidate is heard; one that waits for the transport's start reads as
    // queued, and one on a standing transport offers itself again.
    const Hearing heard = hearing(controller_);
    const bool active = active_ == candidate->id;
    const bool playing = active && heard == Hearing::heard;
    // While the transport is starting, the active id takes the place of queued_, so the row reads
    // as queued although its candidate is already active. On a standing transport queued_ goes
    // through unchanged and no active id is passed.
    const auto shownQueued = active && heard == Hearing::starting ? active_ : queued_;
    text_->setText(track::auditionStatusText(*candidate, shownQueued, playing ? active_ : std::nullopt));
    setTextColor(text_, (playing ? StudioPalette::accent : StudioPalette::secondaryText).resolve(scheme));
    waveform_->setShowsPlayhead(playing);
    // The selection frame is drawn by the row itself, so a changed selected_ needs this repaint.
    update();
}

void StudioAuditionSlotRow::audition() {
    const auto& candidate = slot_.phase.candidate();
    if (!candidate)
        return;
    controller_.auditionCandidate(*candidate);
    // Read after the call, because the controller decides whether the candidate became active. One
    // that did not leaves the transport alone.
    const auto& audition = controller_.session().audition.choosingState();
    if (audition && audition->active == candidate->id)
        playIfStanding(controller_);
}

void StudioAuditionSlotRow::paintEvent(QPaintEvent*) {
    // paintAccentFrame takes the widget rather than a painter, so it runs before this function
    // opens its own: Qt allows only one active painter on a device.
    if (isSelected())
        paintAccentFrame(*this);
    QPainter painter(this);
    // Inside the selected row's 2 px frame, so both show.
    focusRing_->paint(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 6);
}

}  // namespace velmo::views::studio
