#pragma once

// A track's generation status in its card's header. While the track waits for or runs a generation it shows
// an accent "GENERATING" pill whose glow swells from 4 to 12 px and back, 1.2 s each way (still at 4 px when
// reduce motion is on); otherwise an icon and an upper-case word: "FAILED" in red, "EMPTY" or "LOADED" in
// the secondary text colour, "QUEUED · SWAPS NEXT LOOP" in the accent. The queue position and the failure
// message are not shown here.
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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followMotion();
    void paintPill(QPainter& painter);
    void paintLabel(QPainter& painter);
    QRectF pillRect() const;

    model::GenerationStatus status_;
    bool hasClip_ = false;
    qreal glow_ = kRestingGlow;
    qreal spinnerAngle_ = 0;
    QSequentialAnimationGroup* pulse_;
    QVariantAnimation* spinner_;
};

}  // namespace velmo::views::studio
