// Whether a control's focus came from the keyboard, and the ring it then draws.

#include "views/kit/FocusRing.h"

#include "views/kit/StudioPalette.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace velmo::views::kit {
namespace {

// Whether the user's last press was a key rather than a pointer button, for the whole application: Qt gives
// a focus moved on from a hidden or deleted control the same reason as one moved by Tab, and only the last
// press tells the two apart.
class LastPress final : public QObject {
public:
    static LastPress& instance() {
        static auto* tracker = [] {
            auto* created = new LastPress;
            qApp->installEventFilter(created);
            return created;
        }();
        return *tracker;
    }

    bool wasKey() const { return wasKey_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
                wasKey_ = true;
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::TouchBegin:
                wasKey_ = false;
                break;
            default:
                break;
        }
        return false;
    }

private:
    explicit LastPress() : QObject(qApp) {}

    bool wasKey_ = false;
};

bool keepsAcrossAbsence(Qt::FocusReason reason) {
    return reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
}

}  // namespace

FocusRing::FocusRing(QWidget* control, QWidget* canvas)
    : QObject(control), control_(control), canvas_(canvas ? canvas : control) {
    LastPress::instance();
    control->installEventFilter(this);
}

bool FocusRing::isShown() const {
    return fromKeyboard_ && control_->hasFocus();
}

void FocusRing::paint(QPainter& painter, const QRectF& bounds, qreal radius, bool onAccent) const {
    if (!isShown())
        return;
    const qreal inset = kWidth;
    const QRectF ring = bounds.adjusted(inset, inset, -inset, -inset);
    const qreal ringRadius = std::max<qreal>(0, radius - inset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1);
    painter.setPen(QPen(onAccent ? QColor(Qt::white) : StudioPalette::accent.current(), kWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(ring, ringRadius, ringRadius);
    painter.restore();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched != control_)
        return false;
    switch (event->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (!keepsAcrossAbsence(reason))
                fromKeyboard_ = reason != Qt::MouseFocusReason && LastPress::instance().wasKey();
            canvas_->update();
            break;
        }
        case QEvent::FocusOut: {
            // A popover that opened from this control and took the focus into its own window gives it back.
            const QWidget* next = QApplication::focusWidget();
            const bool intoOtherWindow = next && next->window() != control_->window();
            if (!keepsAcrossAbsence(static_cast<QFocusEvent*>(event)->reason()) && !intoOtherWindow)
                fromKeyboard_ = false;
            canvas_->update();
            break;
        }
        case QEvent::MouseButtonPress:
            fromKeyboard_ = false;
            canvas_->update();
            break;
        case QEvent::KeyPress: {
            // Return acts on a ringed button as a click does: Space belongs to the transport in the studio.
            // In a dialog Return stays the dialog's own (its default choice).
            const auto* key = static_cast<QKeyEvent*>(event);
            auto* button = qobject_cast<QAbstractButton*>(control_);
            if (button && button->isEnabled() && !qobject_cast<QDialog*>(control_->window()) &&
                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
                (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                if (!key->isAutoRepeat())
                    button->click();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return false;
}

}  // namespace velmo::views::kit
