#pragma once

// A small borderless star over a waveform: filled in the accent while the asset is starred, an outline in the
// secondary text colour otherwise. A click only reports itself; the owner flips the star.
//
// Thread: GUI.

#include <QAbstractButton>

namespace velmo::views::library {

class StarButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kSize = 22;

    explicit StarButton(QWidget* parent = nullptr);

    void setStarred(bool starred);
    bool isStarred() const { return starred_; }
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool starred_ = false;
};

}  // namespace velmo::views::library
