#pragma once

// The studio page's two modal sheets: the variation audition picker, up exactly while the session's audition
// is choosing, and the stem separation picker, up exactly while the controller's stem separation is choosing.
// A sheet the user dismisses (Escape, the close control) cancels its mode once, through cancelAudition() or
// cancelStemAudition(); a sheet closed because its mode ended sends nothing. Each sheet follows only its own
// state. A sheet stands centred over the page at its own size and dims the rest of the window while it is up;
// the window behind takes no clicks and no keys until it closes.
//
// Thread: GUI.

#include <QObject>

class QWidget;

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::kit {
class Sheet;
}

namespace velmo::views::studio {

class StemSeparationPicker;
class StudioAuditionPicker;

class StudioPickerSheets final : public QObject {
    Q_OBJECT

public:
    // `page` is the widget the sheets stand over; its window is dimmed behind them.
    StudioPickerSheets(playback::MixerController& controller, QWidget* page);

    kit::Sheet* auditionSheet() const { return auditionSheet_; }
    kit::Sheet* stemSheet() const { return stemSheet_; }
    StudioAuditionPicker* auditionPicker() const { return auditionPicker_; }
    StemSeparationPicker* stemPicker() const { return stemPicker_; }

private:
    void follow();

    playback::MixerController& controller_;
    kit::Sheet* auditionSheet_;
    kit::Sheet* stemSheet_;
    StudioAuditionPicker* auditionPicker_;
    StemSeparationPicker* stemPicker_;
};

}  // namespace velmo::views::studio
