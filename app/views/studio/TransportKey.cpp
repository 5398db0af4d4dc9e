// The transport's Space key.

#include "views/studio/TransportKey.h"

#include "playback/MixerController.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace velmo::views::studio {
namespace {

// A read-only line edit does not count, so Space there still drives the transport. The multi-line
// editors and spin boxes count without a look at their read-only state. Null gives false.
bool takesText(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    return qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget);
}

bool isPlainSpace(const QEvent* event) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    return key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier;
}

}  // namespace

TransportKey::TransportKey(QWidget* screen, playback::MixerController& controller)
    : QObject(screen), screen_(screen), controller_(controller) {
    // Filtering the application shows this object key events before the focused widget gets them,
    // so a button cannot click on Space first. appliesTo() then narrows that down to the screen's
    // window.
    qApp->installEventFilter(this);
}

bool TransportKey::appliesTo(QObject* watched) const {
    // Qt also delivers key events to window objects that are not widgets. Those fail the cast and
    // pass through, so one press is not counted twice.
    const auto* target = qobject_cast<QWidget*>(watched);
    if (!target || !screen_->isVisible() || target->window() != screen_->window())
        return false;
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    const QWidget* focus = QApplication::focusWidget();
    return !takesText(focus ? focus : target);
}

bool TransportKey::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            if (!isPlainSpace(event) || !appliesTo(watched))
                return false;
            // Holding Space toggles once: the repeats are still swallowed below, but do nothing.
            if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
                controller_.togglePlayback();
            return true;
        case QEvent::KeyRelease:
            // The release of a Space the transport took: no button may see it as the end of a press.
            return isPlainSpace(event) && appliesTo(watched);
        default:
            return false;
    }
}

}  // namespace velmo::views::studio
