#pragma once

// The card behind one library asset or one render row: the card colour in a rounded rectangle (corner radius
// 10) stroked with a 1 px outline, 16 px of padding inside. The outline is the hairline unless the owner
// highlights the card, which draws it in the accent at half opacity.
//
// Thread: GUI.

#include <QWidget>

namespace velmo::views::library {

class CardFrame : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 16;

    explicit CardFrame(QWidget* parent = nullptr);

    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool highlighted_ = false;
};

}  // namespace velmo::views::library
