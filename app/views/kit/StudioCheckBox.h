#pragma once

// An on/off box in the studio's look: a small rounded square (a hairline ring on the surface colour; filled
// with the accent colour and a white check mark when on) before its label in Space Grotesk Regular 12. Space
// or a click switches it; a disabled box is drawn faded and ignores both. Reached with the keyboard, the box
// carries the kit's focus ring inside its edge (white while on).
//
// Thread: GUI.

#include <QAbstractButton>

namespace velmo::views::kit {

class FocusRing;

class StudioCheckBox : public QAbstractButton {
    Q_OBJECT

public:
    explicit StudioCheckBox(const QString& label, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // Where the box is drawn, in the widget's coordinates.
    QRectF boxRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FocusRing* focusRing_;
};

}  // namespace velmo::views::kit
