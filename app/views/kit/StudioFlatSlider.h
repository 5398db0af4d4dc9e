#pragma once

// The studio's slider: a thin rounded bar, its filled part up to the value, and a round knob. A stepped
// slider rounds every value the user sets (dragging, clicking on the bar, arrow keys, Home and End) to the
// nearest step from the lower bound, halves away from zero. A continuous slider (gain, an effect's mix) keeps
// the value where the pointer puts it, and its keys move it by a share of the range: 1 % per arrow key, 10 %
// per Page key, since a step as fine as a pixel would take hundreds of presses to cross. Either way the value
// stays inside the range; the owner receives it through valueEdited() and may set it back with setValue(). In
// the dark scheme the knob is white, in the light one the accent colour; a disabled slider draws its knob in
// the track colour and still shows the filled part. Reached with the keyboard, the knob carries the kit's
// focus ring inside its edge.
//
// Thread: GUI.

#include <QWidget>

#include <optional>

namespace velmo::views::kit {

class FocusRing;

class StudioFlatSlider : public QWidget {
    Q_OBJECT

public:
    // A stepped slider; `step` must be positive and lower ≤ upper.
    StudioFlatSlider(double lower, double upper, double step, QWidget* parent = nullptr);
    // A continuous slider; lower ≤ upper.
    StudioFlatSlider(double lower, double upper, QWidget* parent = nullptr);

    // Shares of the range a continuous slider's arrow and Page keys move it by.
    static constexpr double kArrowShare = 0.01;
    static constexpr double kPageShare = 0.1;

    double value() const { return value_; }
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    // None for a continuous slider.
    std::optional<double> step() const { return step_; }

    // Shows `value` as given (an owner's value is not rounded); does not emit valueEdited().
    void setValue(double value);
    // A new range and step (none: continuous); the shown value is kept.
    void setRange(double lower, double upper, std::optional<double> step);
    // The name assistive technology reads for the slider ("Tempo").
    void setAccessibleLabel(const QString& label) { setAccessibleName(label); }

    // `raw` rounded to the step from the lower bound (a continuous slider keeps it) and clamped to the range:
    // the value a user input writes.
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
    std::optional<double> step_;
    double value_;
    FocusRing* focusRing_;
};

}  // namespace velmo::views::kit
