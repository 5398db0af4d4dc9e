#pragma once

// A row of equal segments of which one is chosen, drawn in the palette: the chosen segment filled with the
// accent colour and white text, the others in primary text on the surface, all inside a hairline capsule.
// Clicking a segment or pressing Left and Right while focused chooses; the owner gets segmentChosen() and
// sets the shown segment back with setCurrentIndex().
//
// Thread: GUI.

#include <QStringList>
#include <QWidget>

namespace velmo::views::kit {

class FocusRing;

class SegmentedPicker : public QWidget {
    Q_OBJECT

public:
    SegmentedPicker(const QStringList& labels, QWidget* parent = nullptr);

    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    // The rectangle of one segment, in widget coordinates.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;

signals:
    void segmentChosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringList labels_;
    int current_ = 0;
    FocusRing* focusRing_;
};

}  // namespace velmo::views::kit
