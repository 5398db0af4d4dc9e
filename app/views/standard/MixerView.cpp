// Choosing and holding the mixer's presentation.

#include "views/standard/MixerView.h"

#include "playback/MixerController.h"
#include "views/standard/StandardMixerPage.h"

#include <QVBoxLayout>

namespace velmo::views::standard {

// The controller is moved into its member before the body runs, so the body must pass controller_
// on; the parameter is empty by then.
MixerView::MixerView(std::unique_ptr<playback::MixerController> controller, bool showsGlobalHarmonyControls,
                     bool showsModelPicker, MixerPresentation presentation,
                     const StudioPresentationBuilder& studio, QWidget* parent)
    : QWidget(parent),
      controller_(std::move(controller)),
      showsGlobalHarmonyControls_(showsGlobalHarmonyControls),
      showsModelPicker_(showsModelPicker),
      presentation_(presentation) {
    if (presentation_ == MixerPresentation::studio) {
        // An empty builder tests false, and a bare widget then stands in, so content_ still holds
        // a widget for the layout below.
        content_ =
            studio ? studio(*controller_, showsGlobalHarmonyControls_, showsModelPicker_) : new QWidget;
    } else {
        content_ = new StandardMixerPage(*controller_, showsGlobalHarmonyControls_, showsModelPicker_);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
}

// Members are destroyed before the QWidget base, which is what deletes child widgets. Left to that
// order, content_ would outlive controller_.
MixerView::~MixerView() {
    // The presentation observes the controller: it goes while the controller still exists.
    delete content_;
}

void MixerView::showEvent(QShowEvent*) {
    controller_->setPresentationShown(true);
}

void MixerView::hideEvent(QHideEvent*) {
    controller_->setPresentationShown(false);
}

}  // namespace velmo::views::standard
