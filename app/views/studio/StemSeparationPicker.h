#pragma once

// The content of the stem separation sheet: the title and explanation, and while stem mode is open one row
// per stem with Cancel and Keep. It reads only the controller's stem separation state: rows follow their
// slots (rebuilt when a slot changes, restyled when only the active or queued stem changes); Keep is enabled
// while a stem plays or waits for its swap point. Keep and Cancel only call the controller; the sheet closes
// because stem mode ends.
//
// Thread: GUI.

#include "views/studio/PickerSheetContent.h"

#include <QList>

class QLabel;

namespace velmo::views::studio {

class StemSlotRow;

class StemSeparationPicker final : public PickerSheetContent {
    Q_OBJECT

public:
    explicit StemSeparationPicker(playback::MixerController& controller, QWidget* parent = nullptr);

    // Empty, and the buttons null, while stem mode is not open.
    const QList<StemSlotRow*>& rows() const { return rows_; }

private:
    void sync();
    void showChoosing();

    QLabel* title_;
    QLabel* explanation_;
    QVBoxLayout* rowsLayout_ = nullptr;
    QList<StemSlotRow*> rows_;
};

}  // namespace velmo::views::studio
