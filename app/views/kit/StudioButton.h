#pragma once

// The studio's two capsule buttons. Primary: white text on the accent colour, for the one main action of a
// view. Secondary: primary text on the surface colour inside a hairline border. The label (text, optionally
// after a drawn symbol) is set in Space Grotesk Medium 13 with 12 px of padding at the sides and 7 above and
// below. Pressing lowers the fill's opacity (primary 0.72, secondary 0.7); a disabled button is drawn whole
// at 0.45 and ignores presses. The pointing hand shows over an enabled button. A button the keyboard reached
// draws the kit's focus ring (white on primary, the accent on secondary) while it keeps the focus.
//
// Thread: GUI.

#include "views/kit/FocusRing.h"

#include <QAbstractButton>

namespace velmo::views::kit {

class StudioButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { primary, secondary };

    StudioButton(Kind kind, const QString& text, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    // A drawn symbol (see StudioSymbols) before the text; empty for none.
    void setSymbol(const QString& symbolName);
    // Draws the whole button at this opacity (times 0.45 while disabled), for actions shown dimmed yet
    // usable. A graphics effect cannot do it inside a card that has one of its own.
    void setContentOpacity(qreal opacity);
    qreal contentOpacity() const { return contentOpacity_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    QString symbol_;
    qreal contentOpacity_ = 1;
    FocusRing* focusRing_;
};

}  // namespace velmo::views::kit
