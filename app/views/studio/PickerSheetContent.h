#pragma once

// The frame both picker sheets are built on: the sheet's surface behind the content, its 24 px margins, and
// the part a choosing picker ends with, a column of rows over Cancel (left) and Keep (right). The picker
// swaps one part in and out of the frame as its state changes; the part is discarded (not deleted at once)
// because the click being handled may come from one of its buttons.
//
// Thread: GUI.

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::kit {
class StudioButton;
}

namespace velmo::views::studio {

class PickerSheetContent : public QWidget {
    Q_OBJECT

public:
    // Null while the picker is not choosing.
    kit::StudioButton* keepButton() const { return keep_; }
    kit::StudioButton* cancelButton() const { return cancel_; }

protected:
    PickerSheetContent(playback::MixerController& controller, int minimumWidth, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;

    // Shows a new, empty part at the bottom of the frame in place of the one shown before (if any) and
    // returns its column, whose widgets stand `spacing` px apart.
    QVBoxLayout* showNewPart(int spacing);
    // Discards the part shown (if any) and forgets its buttons.
    void discardPart();
    QWidget* part() const { return part_; }

    // Adds to `stack` the rows' column, which it returns, and the Cancel and Keep line, made in `part()`;
    // a click calls `cancel` or `keep`.
    QVBoxLayout* addChoiceControls(QVBoxLayout* stack, std::function<void()> cancel,
                                   std::function<void()> keep);

    playback::MixerController& controller_;
    QVBoxLayout* layout_;

private:
    QWidget* part_ = nullptr;
    kit::StudioButton* keep_ = nullptr;
    kit::StudioButton* cancel_ = nullptr;
};

}  // namespace velmo::views::studio
