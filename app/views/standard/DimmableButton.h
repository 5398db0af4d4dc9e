#pragma once

// A push button that can be drawn at a lowered opacity while staying fully usable: the card's edit buttons
// are dimmed when the clip's loop does not allow their action, and pressing them then explains why. Drawn
// with the painter's opacity rather than a graphics effect, so it can sit inside a card that fades as a
// whole.
//
// Thread: GUI.

#include <QPushButton>

namespace velmo::views::standard {

class DimmableButton final : public QPushButton {
    Q_OBJECT

public:
    explicit DimmableButton(const QString& text, QWidget* parent = nullptr);

    qreal drawnOpacity() const { return opacity_; }
    void setDrawnOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal opacity_ = 1.0;
};

}  // namespace velmo::views::standard
