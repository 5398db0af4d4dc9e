#pragma once

// The content of the variation audition sheet: the title, one row per variation slot and Cancel and Keep.
// It reads only the session's audition: rows follow their slots (a row is rebuilt when its slot changes and
// restyled when only the picks change), Keep is enabled while a candidate is playing or selected. Keep and
// Cancel only call the controller; the sheet closes because the audition ends. While no audition is open
// (as the sheet closes) it shows a progress indicator and "Generating four variations…" without buttons.
//
// Thread: GUI.

#include <QList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::kit {
class StudioButton;
}

namespace velmo::views::studio {

class StudioAuditionSlotRow;

class StudioAuditionPicker final : public QWidget {
    Q_OBJECT

public:
    explicit StudioAuditionPicker(playback::MixerController& controller, QWidget* parent = nullptr);

    const QList<StudioAuditionSlotRow*>& rows() const { return rows_; }
    // Null while no audition is open.
    kit::StudioButton* keepButton() const { return keep_; }
    kit::StudioButton* cancelButton() const { return cancel_; }
    QLabel* titleLabel() const { return title_; }
    // The "Generating four variations…" line, shown while no audition is open.
    QLabel* waitingLabel() const { return waiting_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();
    void showChoosing();
    void showWaiting();
    void clear();

    playback::MixerController& controller_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QList<StudioAuditionSlotRow*> rows_;
    QLabel* title_ = nullptr;
    QLabel* waiting_ = nullptr;
    kit::StudioButton* keep_ = nullptr;
    kit::StudioButton* cancel_ = nullptr;
};

}  // namespace velmo::views::studio
