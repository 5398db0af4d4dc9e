#pragma once

// The product's logo mark: five stroked open lines in the accent colour, stored as path text in a 500-unit
// box and scaled to the square the mark is given. The studio shell's header shows it at 44 px. Assistive
// technology passes over it: the wordmark beside it carries the name.
//
// Thread: GUI.

#include <QWidget>

#include <vector>

namespace velmo::views::kit {

class KorvandelMark : public QWidget {
    Q_OBJECT

public:
    // The side of the square the mark occupies, in pixels.
    explicit KorvandelMark(qreal size, QWidget* parent = nullptr);

    struct Line {
        double width;  // in units of the 500-unit box
        const char* path;
    };
    // The five lines in drawing order: later lines are drawn over earlier ones.
    static const std::vector<Line>& lines();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
};

}  // namespace velmo::views::kit
