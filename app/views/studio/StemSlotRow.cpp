// A stem's row: separate on request, show progress or failure, audition, redo.

#include "views/studio/StemSlotRow.h"

#include "playback/MixerController.h"
#include "views/kit/ActivityIndicator.h"
#include "views/kit/ClampedLabel.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FocusRing.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/studio/PickerRows.h"
#include "views/track/PlatformColors.h"
#include "views/track/VariantWaveform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace velmo::views::studio {
namespace {

using kit::StudioPalette;
using Phase = model::StemSlotPhase::Case;

// Builds a row once for its slot's phase and afterwards only restyles it. The StemSlotRow
// constructor chooses the widgets by phase; setPicks() stores the active and queued stems, and
// restyle() combines them with the transport's hearing state into the status, colours and frame of
// the StemAuditionLabel. A slot that changes phase therefore needs a new row, which the picker
// makes when it reconciles. Generate, Retry and Redo share one handler that starts a separation,
// while a press on a ready label auditions the stem.
QString stemName(model::StemPart stem) {
    QString name = model::rawValue(stem);
    // Changes the first character in place, so the raw value must not be empty; "abc" would become
    // "Abc".
    name[0] = name[0].toUpper();
    return name;
}

}  // namespace

QString stemStatusText(model::StemPart stem, std::optional<model::StemPart> queued,
                       std::optional<model::StemPart> active) {
    // Active is tested first, so a stem that is both active and queued reads "Playing". An empty
    // optional equals no stem, so with both empty the result is "Play".
    if (active == stem)
        return QStringLiteral("Playing");
    if (queued == stem)
        return QStringLiteral("Queued");
    return QStringLiteral("Play");
}

StemAuditionLabel::StemAuditionLabel(const model::Clip& clip, model::TrackID track,
                                     playback::MixerController& controller, QWidget* parent)
    : QAbstractButton(parent),
      waveform_(new track::VariantWaveform(track, controller.playbackPresentation(), this)),
      status_(new QLabel(this)),
      focusRing_(new kit::FocusRing(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(10);
    waveform_->setClip(clip);
    layout->addWidget(waveform_, 1);
    status_->setFont(kit::monospacedFont(11, QFont::Medium));
    // The fixed width keeps the waveform from changing size when the text switches between "Play",
    // "Queued" and "Playing".
    status_->setFixedWidth(52);
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(status_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    kit::usePointingHandCursor(this);
}

void StemAuditionLabel::setStatus(const QString& status, bool playing) {
    playing_ = playing;
    status_->setText(status);
    setTextColor(status_, (playing ? StudioPalette::accent : StudioPalette::secondaryText).current());
    waveform_->setShowsPlayhead(playing);
    // The frame is painted by this widget from playing_, so it needs its own repaint besides those
    // of its children.
    update();
}

void StemAuditionLabel::paintEvent(QPaintEvent*) {
    // paintAccentFrame() opens its own QPainter on this widget, so it has to finish before the
    // painter below is made: a widget takes one active painter at a time.
    if (playing_)
        paintAccentFrame(*this);
    QPainter painter(this);
    // Inside the playing stem's 2 px frame, so both show.
    focusRing_->paint(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 6);
}

StemSlotRow::StemSlotRow(const model::StemSlot& slot, model::TrackID track,
                         std::optional<model::StemPart> active, std::optional<model::StemPart> queued,
                         playback::MixerController& controller, QWidget* parent)
    : QWidget(parent), slot_(slot), controller_(controller), active_(active), queued_(queued) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    name_ = new QLabel(stemName(slot_.stem), this);
    name_->setFont(kit::monospacedFont(11, QFont::Medium));
    // The same width in each row lines up whatever follows the names.
    name_->setFixedWidth(60);
    layout->addWidget(name_);

    // The click handlers capture this copy by value, since they run after the constructor's locals
    // are gone.
    const model::StemPart stem = slot_.stem;
    const auto separate = [this, stem] { controller_.startStemSeparation(stem); };
    const QFont messageFont = kit::studioFont(kit::StudioFace::regular, 13);
    // Each case sets only the members its phase needs; action_, message_ and audition_ otherwise
    // stay null, and the code after the switch and restyle() test for that.
    switch (slot_.phase.kind()) {
        case Phase::idle:
            layout->addStretch(1);
            action_ =
                new kit::StudioButton(kit::StudioButton::Kind::secondary, QStringLiteral("Generate"), this);
            break;
        case Phase::separating:
            layout->addWidget(new kit::ActivityIndicator(16, this));
            message_ = new QLabel(QStringLiteral("Separating…"), this);
            message_->setFont(messageFont);
            layout->addWidget(message_);
            layout->addStretch(1);
            break;
        case Phase::failed: {
            // At most two lines, the second ending in "…" when the message goes on; the whole message is
            // one hover away.
            auto* message = new kit::ClampedLabel(2, this);
            message->setFont(messageFont);
            message->setFullText(slot_.phase.message());
            message->setToolTip(slot_.phase.message());
            message_ = message;
            layout->addWidget(message_, 1);
            action_ =
                new kit::StudioButton(kit::StudioButton::Kind::secondary, QStringLiteral("Retry"), this);
            break;
        }
        case Phase::ready: {
            // Relies on a ready phase carrying a clip, which is dereferenced here without a test.
            audition_ = new StemAuditionLabel(*slot_.phase.clip(), track, controller_, this);
            layout->addWidget(audition_, 1);
            connect(audition_, &QAbstractButton::clicked, this, [this, stem] {
                controller_.auditionStem(stem);
                // The state is read again after the call because the stem may have become active
                // at once or only been queued. Playback is started just for the first case; a
                // queued stem leaves the transport as it is.
                const auto& separation = controller_.stemSeparation().choosingState();
                if (separation && separation->active == stem)
                    playIfStanding(controller_);
            });
            auto* redo = new QPushButton(QStringLiteral("Redo"), this);
            redo->setFlat(true);
            redo->setFont(kit::monospacedFont(10, QFont::Medium));
            redo->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; }"));
            action_ = redo;
            break;
        }
    }
    // Added after the phase's own widgets, so the button ends the row. While separating there is
    // no button and nothing to connect.
    if (action_) {
        layout->addWidget(action_);
        connect(action_, &QAbstractButton::clicked, this, separate);
    }
    setMinimumHeight(kPickerRowHeight);
    kit::followColorScheme(this, [this](kit::ColorScheme) { restyle(); });
}

// The picker calls this on each sync for a row it keeps, even with unchanged picks: restyle() also
// reads the transport, which may be the only thing that changed.
void StemSlotRow::setPicks(std::optional<model::StemPart> active, std::optional<model::StemPart> queued) {
    active_ = active;
    queued_ = queued;
    restyle();
}

void StemSlotRow::restyle() {
    const auto scheme = kit::currentScheme();
    setTextColor(name_, StudioPalette::primaryText.resolve(scheme));
    if (message_) {
        const bool failed = slot_.phase.kind() == Phase::failed;
        setTextColor(message_,
                     (failed ? track::PlatformColors::red : StudioPalette::secondaryText).resolve(scheme));
    }
    if (audition_) {
        // The ready case sets audition_ and action_ together, so action_ is not null here.
        setTextColor(action_, StudioPalette::secondaryText.resolve(scheme));
        // "Playing" only while the stem is heard; one that waits for the transport's start reads as
        // queued, and one on a standing transport offers itself again.
        const Hearing heard = hearing(controller_);
        const bool active = active_ == slot_.stem;
        const bool playing = active && heard == Hearing::heard;
        // For this stem active and nothing queued: heard passes it as active and gives "Playing";
        // starting passes it as queued, with no active stem, and gives "Queued"; silent passes
        // neither and gives "Play".
        const auto shownQueued = active && heard == Hearing::starting ? active_ : queued_;
        audition_->setStatus(stemStatusText(slot_.stem, shownQueued, playing ? active_ : std::nullopt),
                             playing);
    }
}

}  // namespace velmo::views::studio
