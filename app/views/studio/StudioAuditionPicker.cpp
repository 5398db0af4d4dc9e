// The audition picker: rows kept in step with the audition's slots, Keep and Cancel.

#include "views/studio/StudioAuditionPicker.h"
#include "views/studio/PickerRows.h"

#include "playback/MixerController.h"
#include "views/kit/ActivityIndicator.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/studio/StudioAuditionSlotRow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velmo::views::studio {

// Switches the sheet between two parts, a waiting line and a choice of variations, as the
// session's audition opens and ends. Controller signals lead to sync(), which tells the part now
// shown by its pointers: waiting_ for the waiting line, keepButton() for the choice. Both show
// methods go through clear(), so pointers into the old part are dropped before the new one is
// filled.
StudioAuditionPicker::StudioAuditionPicker(playback::MixerController& controller, QWidget* parent)
    : PickerSheetContent(controller, 360, parent) {
    kit::followColorScheme(this);
    sync();
    connect(&controller_, &playback::MixerController::sessionChanged, this, &StudioAuditionPicker::sync);
    // A row reads "Playing" only while the transport plays.
    connect(&controller_, &playback::MixerController::isPlayingChanged, this, &StudioAuditionPicker::sync);
    connect(&controller_, &playback::MixerController::transportStateChanged, this,
            &StudioAuditionPicker::sync);
}

void StudioAuditionPicker::sync() {
    const auto& audition = controller_.session().audition.choosingState();
    if (!audition) {
        // Without this test each signal that arrives while no audition is open would rebuild the
        // part and its indicator.
        if (!waiting_)
            showWaiting();
        return;
    }
    // part() is set while waiting too, so the Keep button is what tells the choosing part apart.
    if (!keepButton())
        showChoosing();
    rows_ = reconcileRows(
        rows_, audition->variationSlots, rowsLayout_,
        [&](const model::VariationSlot& slot) {
            return new StudioAuditionSlotRow(slot, audition->track, audition->selected, audition->queued,
                                             audition->active, controller_, part());
        },
        [&](StudioAuditionSlotRow* row) {
            row->setPicks(audition->selected, audition->queued, audition->active);
        });
    // An active or a selected candidate enables Keep; a queued one alone does not.
    const auto& picked = audition->active ? audition->active : audition->selected;
    keepButton()->setEnabled(picked.has_value());
}

QVBoxLayout* StudioAuditionPicker::clear(int spacing) {
    // These all point into the part that showNewPart() is about to discard, and sync() would take
    // a leftover waiting_ for a part still shown.
    rows_.clear();
    rowsLayout_ = nullptr;
    title_ = nullptr;
    waiting_ = nullptr;
    return showNewPart(spacing);
}

void StudioAuditionPicker::showChoosing() {
    auto* stack = clear(16);
    title_ = new QLabel(QStringLiteral("Choose a variation"), part());
    title_->setFont(kit::studioFont(kit::StudioFace::bold, 24));
    stack->addWidget(title_);
    rowsLayout_ = addChoiceControls(
        stack, [this] { controller_.cancelAudition(); }, [this] { controller_.keepCandidate(); });
    // The lambda holds its own copy of the pointer because clear() resets title_ while the old
    // label still awaits its deferred deletion.
    kit::followColorScheme(title_, [title = title_](kit::ColorScheme scheme) {
        setTextColor(title, kit::StudioPalette::primaryText.resolve(scheme));
    });
}

void StudioAuditionPicker::showWaiting() {
    auto* stack = clear(12);
    stack->addWidget(new kit::ActivityIndicator(32, part()), 0, Qt::AlignHCenter);
    waiting_ = new QLabel(QStringLiteral("Generating four variations…"), part());
    waiting_->setFont(kit::studioFont(kit::StudioFace::regular, 14));
    stack->addWidget(waiting_, 0, Qt::AlignHCenter);
}

}  // namespace velmo::views::studio
