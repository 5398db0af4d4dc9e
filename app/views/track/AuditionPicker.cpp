// The audition sheet's rows and buttons.

#include "views/track/AuditionPicker.h"

#include "playback/MixerController.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"
#include "views/track/VariantWaveform.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmo::views::track {

namespace {

constexpr int kCandidateWidth = 320;
constexpr int kCandidatePadding = 6;
constexpr qreal kOutlineRadius = 6;
constexpr qreal kOutlineWidth = 2;
constexpr double kCaptionSize = 11;

// A ready candidate's button in the plain style: no chrome of its own, only the outline in the accent while
// its candidate is the selected one. Its text is the status word; the label inside shows it beside the
// waveform, which the row puts in first.
class CandidateButton final : public QAbstractButton {
public:
    explicit CandidateButton(QWidget* parent) : QAbstractButton(parent), status_(new QLabel(this)) {
        setFixedWidth(kCandidateWidth);
        status_->setFont(kit::systemFont(kCaptionSize));
        // Mouse events pass through the label to the button, so a press on the status word counts
        // as a press on the button. setWaveform() does the same for the waveform.
        status_->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kCandidatePadding, kCandidatePadding, kCandidatePadding, kCandidatePadding);
        row->addWidget(status_);
    }

    void setWaveform(QWidget* waveform) {
        waveform->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The cast relies on the constructor having installed a QHBoxLayout. Inserting also makes
        // the button the waveform's parent, and stretch 1 gives the waveform the width that the
        // status label leaves.
        static_cast<QHBoxLayout*>(layout())->insertWidget(0, waveform, 1);
    }
    // paintEvent() never draws the button's own text, so the text and the label must be set
    // together to agree.
    void setStatus(const QString& status) {
        setText(status);
        status_->setText(status);
    }
    void setOutlined(bool outlined) {
        outlined_ = outlined;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!outlined_)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        // A stroke is centred on its path. With a 2 px pen the inset is 1 px, which puts the outer
        // edge of the line on the widget's edge instead of having half of it clipped.
        const qreal inset = kOutlineWidth / 2;
        outline.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kOutlineRadius,
                               kOutlineRadius);
        painter.strokePath(outline, QPen(kit::StudioPalette::accent.current(), kOutlineWidth));
    }

private:
    QLabel* status_;
    bool outlined_ = false;
};

QProgressBar* busyIndicator(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // An empty range turns QProgressBar into an indicator with no known end.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 8);
    return bar;
}

}  // namespace

QString auditionStatusText(const model::Candidate& candidate, const std::optional<QUuid>& queued,
                           const std::optional<QUuid>& active) {
    if (active && *active == candidate.id)
        return QStringLiteral("Playing");
    if (queued && *queued == candidate.id)
        return QStringLiteral("Queued…");
    return QStringLiteral("Audition");
}

// The child widgets are made once and showSlot() switches which of them are visible. The waveform
// is the exception: it stays null until showCandidate() first runs.
AuditionSlotRow::AuditionSlotRow(playback::MixerController& controller, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      progress_(busyIndicator(this)),
      warning_(new QLabel(this)),
      caption_(new QLabel(this)),
      button_(new CandidateButton(this)) {
    // A pixmap's colours are fixed once it is drawn, so the icon has to be drawn again for each
    // scheme.
    kit::followColorScheme(warning_, [this](kit::ColorScheme scheme) {
        warning_->setPixmap(kit::symbolPixmap(QStringLiteral("exclamationmark.triangle"), 14,
                                              kit::StudioPalette::secondaryInk.resolve(scheme)));
    });
    // The caption carries the gateway's failure message: its words, never markup.
    caption_->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(progress_);
    row->addWidget(warning_);
    row->addWidget(caption_);
    row->addWidget(button_);
    connect(button_, &QAbstractButton::clicked, this, [this] {
        // The candidate is read at the time of the click, so this one connection serves whichever
        // slot the row shows by then.
        if (candidate_)
            controller_.auditionCandidate(*candidate_);
    });
}

// Each call sets the visibility of all the parts again, because a row may have shown a different
// phase or another audition before. The caption and the button exclude each other; a ready slot
// leaves the old caption text in place, hidden.
void AuditionSlotRow::showSlot(const model::VariationSlot& slot,
                               const model::AuditionState::Choosing& audition) {
    using Case = model::VariationPhase::Case;
    const auto number = slot.index + 1;
    const auto kind = slot.phase.kind();
    // Replaced on every call, even by nothing, so a click cannot audition a candidate left over
    // from the row's previous slot.
    candidate_ = slot.phase.candidate();
    progress_->setVisible(kind == Case::queued || kind == Case::loading);
    warning_->setVisible(kind == Case::failed);
    caption_->setVisible(kind != Case::ready);
    button_->setVisible(kind == Case::ready);
    switch (kind) {
        case Case::queued:
            // Index and position both count from zero and are shown from one: index 1 at position
            // 2 reads "Variation 2 is #3 in line…", while position 0 gets its own wording.
            caption_->setText(slot.phase.position() == 0
                                  ? QStringLiteral("Variation %1 is next in line…").arg(number)
                                  : QStringLiteral("Variation %1 is #%2 in line…")
                                        .arg(number)
                                        .arg(slot.phase.position() + 1));
            break;
        case Case::loading:
            caption_->setText(QStringLiteral("Generating variation %1…").arg(number));
            break;
        case Case::failed:
            caption_->setText(slot.phase.message());
            break;
        case Case::ready:
            break;
    }
    // This must be set before showCandidate(), which reads it for the outline. Without a candidate
    // it becomes false, so a reused row does not stay selected.
    selected_ = candidate_ && audition.selected && *audition.selected == candidate_->id;
    if (candidate_)
        showCandidate(number, *candidate_, audition);
}

void AuditionSlotRow::showCandidate(qint64 number, const model::Candidate& candidate,
                                    const model::AuditionState::Choosing& audition) {
    // The constructor made this button, so the cast holds. The member has the base type because
    // CandidateButton is known only inside this source file.
    auto* button = static_cast<CandidateButton*>(button_);
    // The playhead is the audition's track's: a row reused for another track's audition gets a new waveform.
    if (waveformTrack_ != audition.track) {
        // For the first ready candidate waveformTrack_ is empty, which differs from any track, and
        // deleting the null waveform does nothing. Later, deleting the old one also takes it out
        // of the button's layout before the new one goes in.
        delete waveform_;
        waveform_ = new VariantWaveform(audition.track, controller_.playbackPresentation());
        button->setWaveform(waveform_);
        waveformTrack_ = audition.track;
    }
    waveform_->setClip(candidate.clip);
    // Every row's waveform gets the same playback presentation, so the playhead has to be switched
    // on for the active candidate alone.
    waveform_->setShowsPlayhead(audition.active && *audition.active == candidate.id);
    button->setStatus(auditionStatusText(candidate, audition.queued, audition.active));
    button->setAccessibleName(QStringLiteral("Variation %1").arg(number));
    button->setOutlined(selected_);
}

// The picker holds no audition state of its own. Its buttons only call the controller, and the
// display follows when sessionChanged leads to refresh(). The waiting and choosing parts both
// exist from the start, and refresh() shows exactly one of them.
AuditionPicker::AuditionPicker(playback::MixerController& controller, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      waiting_(new QWidget(this)),
      choosing_(new QWidget(this)),
      title_(new QLabel(QStringLiteral("Choose a variation"), choosing_)),
      rowsBox_(new QWidget(choosing_)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), choosing_)),
      keep_(new QPushButton(QStringLiteral("Keep"), choosing_)) {
    auto* waitingRow = new QHBoxLayout(waiting_);
    waitingRow->addWidget(busyIndicator(waiting_));
    waitingRow->addWidget(new QLabel(QStringLiteral("Generating four variations…"), waiting_));

    auto titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    // A layout constructed with a widget installs itself there, so no pointer is kept; rows are
    // added later through rowsBox_->layout().
    new QVBoxLayout(rowsBox_);
    rowsBox_->layout()->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout;
    // Equal stretches on both sides keep the two buttons centred.
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(keep_);
    buttons->addStretch(1);
    auto* column = new QVBoxLayout(choosing_);
    column->setSpacing(16);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    column->addWidget(rowsBox_, 0, Qt::AlignHCenter);
    column->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(waiting_);
    layout->addWidget(choosing_);

    connect(cancel_, &QPushButton::clicked, this, [this] { controller_.cancelAudition(); });
    connect(keep_, &QPushButton::clicked, this, [this] { controller_.keepCandidate(); });
    connect(&controller_, &playback::MixerController::sessionChanged, this, &AuditionPicker::refresh);
    // The signal reports only later changes, so the first state has to be read here.
    refresh();
}

void AuditionPicker::refresh() {
    const auto& audition = controller_.session().audition.choosingState();
    waiting_->setVisible(!audition);
    choosing_->setVisible(audition.has_value());
    // Rows and the Keep button keep their last state while hidden; the next choosing audition
    // overwrites them before this function returns.
    if (!audition)
        return;
    const auto& candidates = audition->variationSlots;
    // Rows are added when needed and never removed. After four slots, an audition with two reuses
    // rows 0 and 1, and the loop below hides rows 2 and 3.
    while (rows_.size() < std::size_t(candidates.size())) {
        rows_.push_back(new AuditionSlotRow(controller_, rowsBox_));
        rowsBox_->layout()->addWidget(rows_.back());
    }
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const bool used = index < std::size_t(candidates.size());
        rows_[index]->setVisible(used);
        if (used)
            rows_[index]->showSlot(candidates.at(static_cast<qsizetype>(index)), *audition);
    }
    keep_->setEnabled(audition->active.has_value() || audition->selected.has_value());
}

}  // namespace velmo::views::track
