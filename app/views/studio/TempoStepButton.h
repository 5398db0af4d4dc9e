#pragma once

// The shelf's 24 × 24 px tempo step buttons: a rounded square (radius 7) in the surface colour inside a
// hairline, a text face ("−" or "+") in the primary text colour, the pointing hand while enabled. A click
// reaches the owner through clicked(), never while disabled.
//
// Thread: GUI.

#include <QAbstractButton>

namespace velmo::views::studio {

class TempoStepButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kSide = 24;

    TempoStepButton(const QString& symbol, const QString& accessibleName, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velmo::views::studio
