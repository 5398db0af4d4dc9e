#pragma once

// The mixer's root view. It owns the MixerController for as long as it lives and shows one of two
// presentations of it: the studio presentation, the tabbed studio shell the application uses, or the
// standard presentation, one scrolling page of global controls, a channel card per track, the Link toolbar,
// the play button and the audition sheet.
//
// The studio shell lives above this folder, so its builder comes in from whoever assembles the studio
// (shell::makeMixerView); without one the studio presentation shows nothing.
//
// Teardown: the presentation goes first, while the controller still exists, then the controller.
//
// Thread: GUI.

#include <QWidget>

#include <functional>
#include <memory>

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::standard {

enum class MixerPresentation { standard, studio };

class MixerView final : public QWidget {
    Q_OBJECT

public:
    // Builds the studio presentation from the view's controller and its two flags (harmony controls, model
    // picker).
    using StudioPresentationBuilder = std::function<QWidget*(playback::MixerController&, bool, bool)>;

    MixerView(std::unique_ptr<playback::MixerController> controller, bool showsGlobalHarmonyControls,
              bool showsModelPicker, MixerPresentation presentation,
              const StudioPresentationBuilder& studio = {}, QWidget* parent = nullptr);
    ~MixerView() override;

    playback::MixerController& controller() { return *controller_; }
    bool showsGlobalHarmonyControls() const { return showsGlobalHarmonyControls_; }
    bool showsModelPicker() const { return showsModelPicker_; }
    MixerPresentation presentation() const { return presentation_; }
    // The presentation's widget: the studio shell or the standard page.
    QWidget* content() const { return content_; }

protected:
    // Minimising the window hides and shows its widgets again, as hiding the view does: while nobody sees the
    // mixer, its presentation tick rests.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<playback::MixerController> controller_;
    bool showsGlobalHarmonyControls_;
    bool showsModelPicker_;
    MixerPresentation presentation_;
    QWidget* content_ = nullptr;
};

}  // namespace velmo::views::standard
