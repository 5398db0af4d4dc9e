// One row of the render screen.

#include "views/render/StudioStemRow.h"

#include "render/TrackRenderSnapshot.h"
#include "views/kit/ActivityIndicator.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/DraggableFile.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/library/StudioTabScreen.h"
#include "views/render/StemStatusBadge.h"
#include "views/render/StemWaveform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmo::views::render {
namespace {

using kit::StudioButton;
using kit::StudioPalette;
using Kind = velmo::render::RenderOutput::Status::Kind;

// Every stem is written in this one format.
const QString kStemFormat = QStringLiteral("44.1 kHz · 32-bit float · Stereo");

}  // namespace

// Creates every widget the row can need once; setState() afterwards only changes their contents
// and visibility. The order of the addWidget() calls is the order on screen, with the stretch
// pushing the detail text to the right end of the title line.
StudioStemRow::StudioStemRow(model::TrackID track, QWidget* parent) : CardFrame(parent), track_(track) {
    title_ = new QLabel(QStringLiteral("Track %1").arg(velmo::render::trackPosition(track)), this);
    title_->setFont(kit::studioFont(kit::StudioFace::bold, 19));
    badge_ = new StemStatusBadge(this);
    detail_ = new QLabel(QStringLiteral("—"), this);
    detail_->setFont(kit::monospacedFont(10, QFont::Medium));
    titleLine()->addWidget(title_, 0, Qt::AlignVCenter);
    titleLine()->addWidget(badge_, 0, Qt::AlignVCenter);
    titleLine()->addStretch(1);
    titleLine()->addWidget(detail_, 0, Qt::AlignVCenter);
    waveform_ = new StemWaveform(this);
    waveform_->setDimmed(true);
    columnLayout()->addWidget(waveform_);

    render_ = new StudioButton(StudioButton::Kind::primary, QStringLiteral("Render"), this);
    rerender_ = new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Re-render"), this);
    retry_ = new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Retry"), this);
    progress_ = new QWidget(this);
    // A fixed width keeps the waveform from changing size when the label switches between
    // "Queued…" and "Printing…".
    progress_->setFixedWidth(kProgressBlockWidth);
    auto* progress = new QHBoxLayout(progress_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    progressLabel_ = new QLabel(progress_);
    progressLabel_->setFont(kit::monospacedFont(10, QFont::Medium));
    progress->addWidget(new kit::ActivityIndicator(16, progress_), 0, Qt::AlignVCenter);
    progress->addWidget(progressLabel_, 1, Qt::AlignVCenter);
    // All four go into the row side by side, but a layout gives hidden widgets no space, so the
    // one that setState() shows appears to take the place of the others. The casts give the list a
    // single element type.
    for (QWidget* action : {static_cast<QWidget*>(render_), static_cast<QWidget*>(rerender_),
                            static_cast<QWidget*>(retry_), progress_})
        rowLayout()->addWidget(action, 0, Qt::AlignVCenter);
    // Render, Re-render and Retry send the same signal, so the receiver cannot tell which was
    // pressed.
    for (StudioButton* button : {render_, rerender_, retry_})
        connect(button, &QAbstractButton::clicked, this, &StudioStemRow::renderRequested);

    drag_ = new kit::DraggableFile(this);
    kit::followColorScheme(this, [this](platform::ColorScheme scheme) {
        library::setLabelColor(title_, StudioPalette::primaryText, scheme);
        library::setLabelColor(detail_, StudioPalette::secondaryText, scheme);
        library::setLabelColor(progressLabel_, StudioPalette::secondaryText, scheme);
    });
    // Must stay last, as setState() touches the badge, waveform, buttons, progress block and
    // drag_, all of which have to exist by then.
    setState(std::nullopt, {});
}

// The status alone is not enough: an output that is ready but has no file still shows its badge
// and "Re-render", yet stays dimmed, without the outline and without a file to drag.
bool StudioStemRow::isReadyWithFile() const {
    return output_.status.kind() == Kind::ready && output_.fileURL.has_value();
}

StudioButton* StudioStemRow::actionButton() const {
    for (StudioButton* button : {render_, rerender_, retry_}) {
        // isHidden() reports the button's own setting, whereas isVisible() would be false for
        // every button while the tab itself is not on screen.
        if (!button->isHidden())
            return button;
    }
    return nullptr;
}

void StudioStemRow::setState(const std::optional<model::Clip>& clip,
                             const velmo::render::RenderOutput& output) {
    clip_ = clip;
    output_ = output;
    const Kind status = output.status.kind();
    // Reads output_, so it has to come after the assignment above; otherwise the row would be
    // styled for its previous output.
    const bool readyWithFile = isReadyWithFile();

    badge_->setStatus(status);
    // The length comes from the output and not from the clip: 7.5 seconds reads "7.50s · "
    // followed by the format. Without a clip just the dash is shown.
    detail_->setText(clip ? QString::asprintf("%.2fs · ", output.durationSeconds) + kStemFormat
                          : QStringLiteral("—"));
    waveform_->setClip(clip);
    waveform_->setDimmed(!readyWithFile);
    setHighlighted(readyWithFile);

    // The conditions exclude one another, so at most one of the four is shown. An empty track
    // shows none, and actionButton() then returns null, as it does while queued or rendering.
    render_->setVisible(status == Kind::needsRender);
    rerender_->setVisible(status == Kind::ready);
    retry_->setVisible(status == Kind::failed);
    progress_->setVisible(status == Kind::queued || status == Kind::rendering);
    // Every status but queued sets "Printing…", which is seen only while rendering because the
    // block is hidden otherwise.
    progressLabel_->setText(status == Kind::queued ? QStringLiteral("Queued…") : QStringLiteral("Printing…"));

    // Passed on every update, so a row that goes from ready back to queued hands over no file
    // instead of leaving the earlier stem in place.
    drag_->setFile(readyWithFile ? output.fileURL : std::nullopt,
                   QStringLiteral("Drag this stem into Ableton or Finder"));
}

}  // namespace velmo::views::render
