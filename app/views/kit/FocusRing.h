#pragma once

// The ring a control draws while it holds a focus the keyboard gave it, so the keyboard's target shows: a
// 1.5 px line just inside the control's edge, in the accent, or in white on a control filled with the accent.
// A focus that came with a click, or that the program moved after a click (a row replaced under it), draws
// none; nor does a control once it is clicked. A focus that leaves for a popup or another window and comes
// back keeps what it had. A button with a ring acts on Return (or Enter) as on a click, except in a dialog,
// whose Return is its default choice.
//
// Thread: GUI.

#include <QObject>

class QColor;
class QPainter;
class QRectF;
class QWidget;

namespace velmo::views::kit {

class FocusRing final : public QObject {
    Q_OBJECT

public:
    // Watches `control`'s focus; `canvas` (the control when null) draws the ring and repaints as it comes and
    // goes.
    explicit FocusRing(QWidget* control, QWidget* canvas = nullptr);

    bool isShown() const;

    // Strokes the ring inside `bounds`, the control's outline with corner radius `radius`, when it is shown;
    // the accent for the scheme shown, or white when `onAccent`.
    void paint(QPainter& painter, const QRectF& bounds, qreal radius, bool onAccent = false) const;

    static constexpr qreal kWidth = 1.5;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* control_;
    QWidget* canvas_;
    bool fromKeyboard_ = false;
};

}  // namespace velmo::views::kit
