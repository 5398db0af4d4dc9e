// The stem picker: explanation, rows kept in step with the stem slots, Keep and Cancel.

#include "views/studio/StemSeparationPicker.h"
#include "views/studio/PickerRows.h"

#include "playback/MixerController.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/studio/StemSlotRow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velmo::views::studio {

// Mirrors the controller's stem separation state in a column of rows. Three controller signals
// lead to sync(), which works from the current state and not from what changed: without a choosing
// state it drops the part, otherwise it makes the part if needed, reconciles the rows and updates
// Keep. The title and explanation sit in the outer layout, so they survive those swaps. Cancel and
// Keep call the controller and leave the view alone; it follows through sync().
StemSeparationPicker::StemSeparationPicker(playback::MixerController& controller, QWidget* parent)
    : PickerSheetContent(controller, 460, parent) {
    layout_->setSpacing(16);
    title_ = new QLabel(QStringLiteral("Separate stems"), this);
    title_->setFont(kit::studioFont(kit::StudioFace::bold, 24));
    explanation_ = new QLabel(
        QStringLiteral(
            "Isolate a part of this loop with Demucs. Selecting a stem plays it on the track in place of "
            "the current loop while the mix keeps running. Keep replaces the track with it; Cancel "
            "restores the original."),
        this);
    explanation_->setFont(kit::studioFont(kit::StudioFace::regular, 13));
    explanation_->setWordWrap(true);
    explanation_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    layout_->addWidget(title_);
    layout_->addWidget(explanation_);
    kit::followColorScheme(this, [this](kit::ColorScheme scheme) {
        setTextColor(title_, kit::StudioPalette::primaryText.resolve(scheme));
        setTextColor(explanation_, kit::StudioPalette::secondaryText.resolve(scheme));
    });
    // Fills the view from the state as it stands now; the signals connected below only report
    // later changes.
    sync();
    connect(&controller_, &playback::MixerController::stemSeparationChanged, this,
            &StemSeparationPicker::sync);
    // A row reads "Playing" only while the transport plays.
    connect(&controller_, &playback::MixerController::isPlayingChanged, this, &StemSeparationPicker::sync);
    connect(&controller_, &playback::MixerController::transportStateChanged, this,
            &StemSeparationPicker::sync);
}

void StemSeparationPicker::showChoosing() {
    rowsLayout_ = addChoiceControls(
        showNewPart(16), [this] { controller_.cancelStemAudition(); }, [this] { controller_.keepStem(); });
}

void StemSeparationPicker::sync() {
    const auto& separation = controller_.stemSeparation().choosingState();
    if (!separation) {
        discardPart();
        // The column and the rows belong to the discarded part. Keeping either pointer would hand
        // reconcileRows() deleted objects the next time stem mode opens.
        rowsLayout_ = nullptr;
        rows_.clear();
        return;
    }
    // An existing part is reused, so the rows in it can be kept along with their loaded waveforms.
    if (!part())
        showChoosing();
    // Both lambdas capture by reference, which works because reconcileRows() calls them before it
    // returns and does not store them.
    rows_ = reconcileRows(
        rows_, separation->stemSlots, rowsLayout_,
        [&](const model::StemSlot& slot) {
            return new StemSlotRow(slot, separation->track, separation->active, separation->queued,
                                   controller_, part());
        },
        [&](StemSlotRow* row) { row->setPicks(separation->active, separation->queued); });
    keepButton()->setEnabled(separation->active.has_value() || separation->queued.has_value());
}

}  // namespace velmo::views::studio
