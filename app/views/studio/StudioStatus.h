#pragma once

// A track's generation status in its card's header. While the track waits for or runs a generation it shows
// an accent "GENERATING" pill whose glow swells from 4 to 12 px and back, 1.2 s each way (still at 4 px when
// reduce motion is on); otherwise an icon and an upper-case word: "FAILED" in red, "EMPTY" or "LOADED" in
// the secondary text colour, "QUEUED · SWAPS NEXT LOOP" in the accent. The queue position and the failure
// message are not shown here.
//
// The widget is as large as the pill itself, so the pill lines up with the card's title and the header does
// not grow by the glow when a generation starts. The glow spreads beyond the widget, where a child cannot
// paint: the widget that holds it paints it with paintGlow() under the pill and repaints on glowChanged().
//
// Thread: GUI.

#include "model/GenerationStatus.h"

#include <QWidget>

class QVariantAnimation;
class QSequentialAnimationGroup;

namespace velmo::views::studio {

class StudioStatus : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRestingGlow = 4;
    static constexpr qreal kSwollenGlow = 12;

    explicit StudioStatus(QWidget* parent = nullptr);

    void setStatus(const model::GenerationStatus& status, bool hasClip);

    bool showsPill() const;
    // The label's word, or "GENERATING" for the pill.
    QString title() const;
    QString symbolName() const;
    QColor labelColor() const;
    // The pill's glow radius now.
    qreal glowRadius() const { return glow_; }
    // Whether the glow is pulsing now.
    bool isPulsing() const;
    // Paints the pill's glow, when the pill shows, with the widget's top-left corner at `origin` of the
    // painter's coordinates. It reaches kSwollenGlow beyond the widget on every side.
    void paintGlow(QPainter& painter, QPointF origin) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The glow grew, shrank, appeared or went.
    void glowChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followMotion();
    void paintPill(QPainter& painter);
    void paintLabel(QPainter& painter);
    void setGlow(qreal radius);
    QSizeF pillSize() const;

    model::GenerationStatus status_;
    bool hasClip_ = false;
    qreal glow_ = kRestingGlow;
    qreal spinnerAngle_ = 0;
    QSequentialAnimationGroup* pulse_;
    QVariantAnimation* spinner_;
};

}  // namespace velmo::views::studio
