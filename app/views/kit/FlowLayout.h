#pragma once

// A layout that sets its items side by side in order and starts a new line when the next item would not fit
// the width it is given. Every item keeps its size hint, so a row of buttons wraps instead of cutting a
// label. Each line is aligned to the leading or the trailing edge, and its items are centred vertically on
// it. Its preferred size is every item on one line; its minimum width is the widest item. Hidden items take
// no room.
//
// Thread: GUI.

#include <QLayout>
#include <QList>

namespace velmo::views::kit {

class FlowLayout final : public QLayout {
public:
    // `lineAlignment`: Qt::AlignLeft or Qt::AlignRight.
    FlowLayout(QWidget* parent, int spacing, Qt::Alignment lineAlignment = Qt::AlignLeft);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (only measuring unless `apply`) and returns the height they take.
    int place(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    Qt::Alignment lineAlignment_;
};

}  // namespace velmo::views::kit
