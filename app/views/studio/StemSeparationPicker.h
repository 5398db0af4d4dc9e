#pragma once

// The content of the stem separation sheet: the title and explanation, and while stem mode is open one row
// per stem with Cancel and Keep. It reads only the controller's stem separation state: rows follow their
// slots (rebuilt when a slot changes, restyled when only the active or queued stem changes); Keep is enabled
// while a stem plays or waits for its swap point. Keep and Cancel only call the controller; the sheet closes
// because stem mode ends.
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

class StemSlotRow;

class StemSeparationPicker final : public QWidget {
    Q_OBJECT

public:
    explicit StemSeparationPicker(playback::MixerController& controller, QWidget* parent = nullptr);

    const QList<StemSlotRow*>& rows() const { return rows_; }
    // Null while stem mode is not open.
    kit::StudioButton* keepButton() const { return keep_; }
    kit::StudioButton* cancelButton() const { return cancel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();
    void removeChoosing();

    playback::MixerController& controller_;
    QVBoxLayout* layout_;
    QLabel* title_;
    QLabel* explanation_;
    QWidget* choosing_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QList<StemSlotRow*> rows_;
    kit::StudioButton* keep_ = nullptr;
    kit::StudioButton* cancel_ = nullptr;
};

}  // namespace velmo::views::studio
