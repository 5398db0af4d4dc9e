// The page's sheets: presented and closed by the controller's state, cancelling only on the user's dismissal.

#include "views/studio/StudioPickerSheets.h"

#include "playback/MixerController.h"
#include "views/kit/Sheet.h"
#include "views/studio/StemSeparationPicker.h"
#include "views/studio/StudioAuditionPicker.h"

#include <QVBoxLayout>

namespace velmo::views::studio {
namespace {

// Keeps two sheets in step with the controller: its change signals run follow(), which compares
// each mode with its sheet's visibility and presents or dismisses on a difference. In the other
// direction, a user's dismissal calls the controller's matching cancel operation.
kit::Sheet* sheetHolding(QWidget* page, QWidget* content) {
    auto* sheet = new kit::Sheet(page);
    sheet->setPlacedOverPage();
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return sheet;
}

// Acts only when `choosing` and visibility disagree, so repeated change signals leave an open
// sheet alone and don't present it twice.
void showWhile(kit::Sheet* sheet, bool choosing) {
    if (choosing && !sheet->isVisible()) {
        // Sized right before presenting, so the sheet fits what its picker holds at that moment.
        sheet->adjustSize();
        sheet->present();
    } else if (!choosing && sheet->isVisible()) {
        sheet->dismiss();
    }
}

}  // namespace

// The pickers are created without a parent; adding them to a sheet's layout in sheetHolding()
// makes that sheet their owner.
StudioPickerSheets::StudioPickerSheets(playback::MixerController& controller, QWidget* page)
    : QObject(page),
      controller_(controller),
      auditionPicker_(new StudioAuditionPicker(controller)),
      stemPicker_(new StemSeparationPicker(controller)) {
    auditionSheet_ = sheetHolding(page, auditionPicker_);
    stemSheet_ = sheetHolding(page, stemPicker_);
    auditionSheet_->setWindowTitle(QStringLiteral("Choose a variation"));
    stemSheet_->setWindowTitle(QStringLiteral("Separate stems"));
    // The cancel operations do nothing once the mode has ended, so a dismissal racing the mode's own end is
    // harmless.
    connect(auditionSheet_, &kit::Sheet::userDismissed, &controller_,
            &playback::MixerController::cancelAudition);
    connect(stemSheet_, &kit::Sheet::userDismissed, &controller_,
            &playback::MixerController::cancelStemAudition);
    connect(&controller_, &playback::MixerController::sessionChanged, this, &StudioPickerSheets::follow);
    connect(&controller_, &playback::MixerController::stemSeparationChanged, this,
            &StudioPickerSheets::follow);
    // Covers a mode that is already choosing at construction, for which no change signal may come.
    follow();
}

// Either signal checks both sheets; the one whose state did not change falls through showWhile()
// untouched.
void StudioPickerSheets::follow() {
    showWhile(auditionSheet_, controller_.session().audition.isChoosing());
    showWhile(stemSheet_, controller_.stemSeparation().isChoosing());
}

}  // namespace velmo::views::studio
