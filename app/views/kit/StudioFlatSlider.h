#pragma once

// The studio's slider: a thin rounded bar, its filled part up to the value, and a round knob. Every value the
// user sets (dragging, clicking on the bar, arrow keys, Home and End) is rounded to the nearest step from the
// lower bound, halves away from zero, and kept inside the range; the owner receives it through valueEdited()
// and may set it back with setValue(). In the dark scheme the knob is white, in the light one the accent
// colour; a disabled slider draws its knob in the track colour and still shows the filled part.
//
// Thread: GUI.

#include <QWidget>

namespace velmo::views::kit {

class StudioFlatSlider : public QWidget {
    Q_OBJECT

public:
    // `step` must be positive and lower ≤ upper.
    StudioFlatSlider(double lower, double upper, double step, QWidget* parent = nullptr);

    double value() const { return value_; }
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    double step() const { return step_; }

    // Shows `value` as given (an owner's value is not rounded); does not emit valueEdited().
    void setValue(double value);
    // A new range and step; the shown value is kept.
    void setRange(double lower, double upper, double step);
    // The name assistive technology reads for the slider ("Tempo").
    void setAccessibleLabel(const QString& label) { setAccessibleName(label); }

    // `raw` rounded to the step from the lower bound and clamped to the range: the value a user input writes.
    double roundedValue(double raw) const;
    // Where the knob's centre sits for a value, in widget coordinates.
    double knobCentreX(double value) const;

    QSize sizeHint() const override;

signals:
    // A user's input produced this (rounded) value.
    void valueEdited(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double rawValueAt(double x) const;
    void edit(double raw);

    double lower_;
    double upper_;
    double step_;
    double value_;
};

}  // namespace velmo::views::kit
