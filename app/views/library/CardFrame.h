#pragma once

// The card behind one library asset or one render row: the card colour in a rounded rectangle (corner radius
// 10) stroked with a 1 px outline, 16 px of padding inside. The outline is the hairline unless the owner
// highlights the card, which draws it in the accent at half opacity.
//
// Both cards are laid out alike: a row (16 px apart) of a leading column (8 px apart) that opens with a title
// line (10 px apart), and whatever the owner adds after the column.
//
// Thread: GUI.

#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace velmo::views::library {

class CardFrame : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 16;

    explicit CardFrame(QWidget* parent = nullptr);

    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }

protected:
    QHBoxLayout* rowLayout() const { return row_; }
    QVBoxLayout* columnLayout() const { return column_; }
    QHBoxLayout* titleLine() const { return titleLine_; }

    void paintEvent(QPaintEvent* event) override;

private:
    bool highlighted_ = false;
    QHBoxLayout* row_;
    QVBoxLayout* column_;
    QHBoxLayout* titleLine_;
};

}  // namespace velmo::views::library
