#pragma once

// A column of radio rows that answers the arrow keys as one control: Up (or Left) and Down (or Right) on a
// focused row choose the previous or next enabled row, as clicking it would, and move the focus with the
// choice. The group does not keep the choice itself: the owner hears the rows' clicks and sets what each row
// shows.
//
// Thread: GUI.

#include <QList>
#include <QWidget>

namespace velmo::views::kit {

class StudioRadioButton;

class StudioRadioGroup : public QWidget {
    Q_OBJECT

public:
    explicit StudioRadioGroup(QWidget* parent = nullptr);

    // Adds `button` below the others; the group takes ownership.
    void addButton(StudioRadioButton* button);
    const QList<StudioRadioButton*>& buttons() const { return buttons_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Chooses the nearest enabled row `step` rows away from the chosen one (from `from` when none is).
    bool step(StudioRadioButton* from, int step);

    QList<StudioRadioButton*> buttons_;
};

}  // namespace velmo::views::kit
