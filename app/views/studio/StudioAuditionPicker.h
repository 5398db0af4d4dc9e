#pragma once

// The content of the variation audition sheet: the title, one row per variation slot and Cancel and Keep.
// It reads only the session's audition: rows follow their slots (a row is rebuilt when its slot changes and
// restyled when only the picks change), Keep is enabled while a candidate is playing or selected. Keep and
// Cancel only call the controller; the sheet closes because the audition ends. While no audition is open
// (as the sheet closes) it shows a progress indicator and "Generating four variations…" without buttons.
//
// Thread: GUI.

#include "views/studio/PickerSheetContent.h"

#include <QList>

class QLabel;

namespace velmo::views::studio {

class StudioAuditionSlotRow;

class StudioAuditionPicker final : public PickerSheetContent {
    Q_OBJECT

public:
    explicit StudioAuditionPicker(playback::MixerController& controller, QWidget* parent = nullptr);

    // Empty, and the buttons null, while no audition is open.
    const QList<StudioAuditionSlotRow*>& rows() const { return rows_; }
    QLabel* titleLabel() const { return title_; }
    // The "Generating four variations…" line, shown while no audition is open.
    QLabel* waitingLabel() const { return waiting_; }

private:
    void sync();
    void showChoosing();
    void showWaiting();
    // Replaces the shown part with an empty one and forgets the old part's widgets; returns its column.
    QVBoxLayout* clear(int spacing);

    QVBoxLayout* rowsLayout_ = nullptr;
    QList<StudioAuditionSlotRow*> rows_;
    QLabel* title_ = nullptr;
    QLabel* waiting_ = nullptr;
};

}  // namespace velmo::views::studio
