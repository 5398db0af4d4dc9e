#pragma once

// A small indeterminate progress indicator: twelve spokes around a centre, the brightest one turning while
// the indicator is shown (held still when the user asked for reduced motion).
//
// Thread: GUI.

#include <QTimer>
#include <QWidget>

namespace velmo::views::kit {

class ActivityIndicator final : public QWidget {
    Q_OBJECT

public:
    // `side` in px: 16 for the small indicator, 32 for the default one.
    explicit ActivityIndicator(int side, QWidget* parent = nullptr);

    bool isAnimating() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

}  // namespace velmo::views::kit
