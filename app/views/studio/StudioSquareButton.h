#pragma once

// The studio's small square icon buttons, 24 × 24 px: a rounded rectangle (radius 7) in the surface colour
// inside a hairline, the face in the primary text colour, the pointing hand over them while enabled and the
// arrow while disabled. A click runs the owner's action through clicked(), never while disabled. Reached with
// the keyboard they draw the kit's focus ring.
//
// StudioClearButton clears a card's loop: an "xmark" face, the tooltip "Clear this loop", the accessible
// name "Clear loop", and drawn at 45 % opacity while disabled. StudioTempoStepButton steps the tempo: a text
// face ("−" or "+") in Space Grotesk Medium 16 and the owner's accessible name; it keeps full opacity while
// disabled.
//
// Thread: GUI.

#include <QAbstractButton>

namespace velmo::views::kit {
class FocusRing;
}

namespace velmo::views::studio {

class StudioSquareButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kSide = 24;

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    StudioSquareButton(bool dimsWhenDisabled, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;
    // Draws the face centred in `rect` in `color`.
    virtual void paintFace(QPainter& painter, const QRectF& rect, const QColor& color) = 0;

private:
    bool dimsWhenDisabled_;
    kit::FocusRing* focusRing_;
};

class StudioClearButton final : public StudioSquareButton {
    Q_OBJECT

public:
    explicit StudioClearButton(QWidget* parent = nullptr);

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const QColor& color) override;
};

class StudioTempoStepButton final : public StudioSquareButton {
    Q_OBJECT

public:
    StudioTempoStepButton(const QString& symbol, const QString& accessibilityLabel,
                          QWidget* parent = nullptr);

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const QColor& color) override;
};

}  // namespace velmo::views::studio
