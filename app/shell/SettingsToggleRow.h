#pragma once

// One setting card: its title (Space Grotesk Medium 14, ink) above its caption (Regular 12, secondary ink,
// wrapped onto as many lines as the width needs), and the switch at the trailing side, level with the
// title. The card is padded 16 px, filled with the card colour in a 10 px rounded rectangle and outlined
// with a 1 px hairline. The switch is labelled with the title and carries the caption as its description
// for screen readers.
//
// The row keeps no value: it shows what setOn() gives it and announces the user's flips with toggled().
//
// Thread: GUI.

#include <QWidget>

class QLabel;

namespace velmo::shell {

class SettingsSwitch;

class SettingsToggleRow final : public QWidget {
    Q_OBJECT

public:
    SettingsToggleRow(const QString& title, const QString& caption, QWidget* parent = nullptr);

    bool isOn() const;
    void setOn(bool on);

    QLabel* titleLabel() const { return title_; }
    QLabel* captionLabel() const { return caption_; }
    SettingsSwitch* toggle() const { return switch_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void toggled(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* caption_;
    SettingsSwitch* switch_;
};

}  // namespace velmo::shell
