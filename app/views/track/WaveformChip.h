#pragma once

// The small dark rounded chip that the waveform overlays share (the star button, the clip menu): a symbol in
// white, or in the active tint while the item is starred, on black at 0.4 inside a white hairline at 0.25.
// Hovering darkens the fill to 0.55 and brightens the hairline to 0.5, eased out over 0.12 s (at once when
// the user asks for reduced motion). The pointing hand shows over it. Tab reaches it (a click does not move
// the focus to it), and the kit's focus ring then marks it.
//
// Thread: GUI.

#include <QAbstractButton>
#include <QColor>

class QVariantAnimation;

namespace velmo::views::kit {
class FocusRing;
}

namespace velmo::views::track {

class WaveformChip : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kSymbolSize = 12;
    static constexpr int kPadding = 4;
    static constexpr double kRadius = 5;

    explicit WaveformChip(QWidget* parent = nullptr);

    void setSymbol(const QString& symbolName);
    QString symbol() const { return symbol_; }
    void setActive(bool active);
    bool isActive() const { return active_; }
    void setActiveTint(const QColor& tint);
    QColor activeTint() const { return activeTint_; }
    bool isHovering() const { return hovering_; }

    // The chip's fill and hairline for a hover progress from 0 (not hovered) to 1 (hovered).
    static QColor fillColor(double hover);
    static QColor strokeColor(double hover);
    QColor symbolColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void animateHover(bool hovering);

    QString symbol_;
    bool active_ = false;
    QColor activeTint_;
    bool hovering_ = false;
    double hoverProgress_ = 0;
    QVariantAnimation* hoverAnimation_;
    kit::FocusRing* focusRing_;
};

}  // namespace velmo::views::track
