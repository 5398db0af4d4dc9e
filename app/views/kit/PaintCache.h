#pragma once

// A widget's drawing kept as a picture: drawn again only when the widget's size or pixel ratio, or the key
// the owner gives (the data the drawing reads and the colour scheme), changes. Repainting a small part of the
// widget, as a moving playhead over a waveform or a card asks 30 times a second, then copies pixels instead
// of building and filling paths again.
//
// Thread: GUI (painting).

#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <optional>
#include <utility>

namespace velmo::views::kit {

// What the drawing leaves where it paints nothing: see-through, or (for a drawing that covers every pixel)
// nothing at all, which keeps the picture without an alpha channel and makes copying it a plain copy of
// pixels instead of a blend.
enum class PictureFill { transparent, opaque };

// `Key` is a value type with ==; an implicitly shared container as part of it compares cheaply while it is
// the same data.
template <typename Key>
class PaintCache {
public:
    explicit PaintCache(PictureFill fill = PictureFill::transparent) : fill_(fill) {}

    // Draws the part `exposed` (widget coordinates, a paint event's rectangle) of `widget`'s picture through
    // `painter`, calling `draw` on a fresh picture first when it is missing or stale. `draw` paints the whole
    // picture in widget coordinates. Copying only the exposed part matters when a 2 px line repaints: the
    // painter's clip would still have every row of the whole picture walked.
    template <typename Draw>
    void paint(QPainter& painter, const QWidget& widget, const QRect& exposed, const Key& key, Draw&& draw) {
        paint(painter, widget, widget.devicePixelRatioF(), exposed, key, std::forward<Draw>(draw));
    }

    // As above, at the pixel ratio `ratio` the widget keeps: the widget finds its own through its screen,
    // which costs more than the copy when a line repaints 30 times a second.
    template <typename Draw>
    void paint(QPainter& painter, const QWidget& widget, qreal ratio, const QRect& exposed, const Key& key,
               Draw&& draw) {
        const QSize pixels = (QSizeF(widget.size()) * ratio).toSize();
        if (!key_ || !(*key_ == key) || picture_.size() != pixels || picture_.devicePixelRatio() != ratio) {
            picture_ = QPixmap(pixels);
            picture_.setDevicePixelRatio(ratio);
            picture_.fill(fill_ == PictureFill::opaque ? Qt::black : Qt::transparent);
            QPainter into(&picture_);
            draw(into);
            key_ = key;
        }
        const QRect part = exposed & widget.rect();
        const QRectF source(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio);
        painter.drawPixmap(QRectF(part), picture_, source);
    }

private:
    PictureFill fill_;
    std::optional<Key> key_;
    QPixmap picture_;
};

}  // namespace velmo::views::kit
