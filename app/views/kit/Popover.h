#pragma once

// A floating panel anchored to a control: a Qt::Popup window in the surface colour inside a hairline border,
// shown just below its anchor (above it when the window has no room below), never past the window's edges
// (see PopupPlacement.h); its first control takes the keyboard's focus. Escape or a click outside closes
// it. A click outside also reaches what it lands on, so one click moves from one popover to another control
// (or to another popover's button); only a click on the popover's own anchor is not passed on, so pressing
// the control that opened it closes it without reopening it.
//
// Thread: GUI.

#include <QFrame>
#include <QPointer>

namespace velmo::views::kit {

class Popover : public QFrame {
    Q_OBJECT

public:
    // `anchor` is the control the popover opens from; the popover is its child and dies with it.
    explicit Popover(QWidget* anchor);

    // The popover's content; the popover takes ownership and sizes itself to it.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Shows the popover under its anchor; does nothing when it is already open.
    void open();
    bool isOpen() const { return isVisible(); }

signals:
    // The popover closed, whichever way (Escape, a click outside, close()).
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QWidget> anchor_;
    QWidget* content_ = nullptr;
};

}  // namespace velmo::views::kit
