#pragma once

// A capsule choice button, selected or not: white text on an accent capsule with an accent border when
// selected, primary text on the surface inside a hairline otherwise; the text in the monospaced 10 px status
// font with 9 px at the sides and 6 above and below. It reports "Selected" or "Not selected" as its
// accessible description. A click runs the owner's action through clicked(); the owner sets the selection.
// Reached with the keyboard it draws the kit's focus ring (white on the accent capsule).
//
// Thread: GUI.

#include <QAbstractButton>

namespace velmo::views::kit {
class FocusRing;
}

namespace velmo::views::studio {

class StudioSelectionButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit StudioSelectionButton(const QString& title, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_ = false;
    kit::FocusRing* focusRing_;
};

}  // namespace velmo::views::studio
