#pragma once

// The small indeterminate progress indicator of the status lines and rows: twelve spokes in the secondary
// text colour, the brightest one turning once a second. It animates only while shown.
//
// Thread: GUI.

#include <QTimer>
#include <QWidget>

namespace velmo::views::library {

class Spinner : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSize = 16;

    explicit Spinner(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {kSize, kSize}; }
    bool isSpinning() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

}  // namespace velmo::views::library
