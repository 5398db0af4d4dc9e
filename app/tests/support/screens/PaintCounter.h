#pragma once

// Counts the paint events the application delivers to any widget while it lives: how much a tick or a change
// repainted. Header-only, so the benchmarks that drive the screens use it too.
//
// Thread: GUI.

#include <QApplication>
#include <QEvent>
#include <QObject>

namespace velmo::test::screens {

class PaintCounter final : public QObject {
public:
    PaintCounter() { QApplication::instance()->installEventFilter(this); }
    ~PaintCounter() override { QApplication::instance()->removeEventFilter(this); }

    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace velmo::test::screens
