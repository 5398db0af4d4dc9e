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

namespace velmo::views::kit {

// `Key` is a value type with ==; an implicitly shared container as part of it compares cheaply while it is
// the same data.
template <typename Key>
class PaintCache {
public:
    // Draws `widget`'s picture through `painter`, calling `draw` on a fresh transparent picture first when it
    // is missing or stale. `draw` paints in widget coordinates.
    template <typename Draw>
    void paint(QPainter& painter, const QWidget& widget, const Key& key, Draw&& draw) {
        const qreal ratio = widget.devicePixelRatioF();
        const QSize pixels = (QSizeF(widget.size()) * ratio).toSize();
        if (!key_ || !(*key_ == key) || picture_.size() != pixels || picture_.devicePixelRatio() != ratio) {
            picture_ = QPixmap(pixels);
            picture_.setDevicePixelRatio(ratio);
            picture_.fill(Qt::transparent);
            QPainter into(&picture_);
            draw(into);
            key_ = key;
        }
        painter.drawPixmap(0, 0, picture_);
    }

private:
    std::optional<Key> key_;
    QPixmap picture_;
};

}  // namespace velmo::views::kit
