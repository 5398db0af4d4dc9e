// Symbol drawings in a unit square: strokes and fills scaled to the rectangle they are drawn in.

#include "views/kit/StudioSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <functional>
#include <map>
#include <numbers>

namespace velmo::views::kit {
namespace {

// Stroke width of line symbols, in units of the symbol's side: close to a semibold glyph's stem.
constexpr qreal kLine = 0.11;

// Leaves the path open; callers that need a closed shape call closeSubpath on the result. The
// first point must be a moveTo, or the line would start at the origin. An empty list gives an
// empty path.
QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    auto first = true;
    for (const auto& point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    return path;
}

QPainterPath circle(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// Ten corners, 36 degrees apart, alternate between the outer radius 0.48 and the inner 0.2,
// starting straight up at (0.5, 0.06). The centre lies at 0.54 instead of 0.5 because the lower
// tips reach only about 0.39 below it, which leaves similar space above and below the star.
QPainterPath starOutline() {
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const auto radius = i % 2 == 0 ? 0.48 : 0.2;
        const auto angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const QPointF point(0.5 + radius * std::cos(angle), 0.54 + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

// The stem starts at `top` and the dot sits at `bottom`. For 0.22 and 0.82 the stem is 0.44 high
// and ends at 0.66, and the dot begins at 0.71. `bottom - top` must be more than 0.16, or no stem
// is left.
QPainterPath exclamation(qreal top, qreal bottom) {
    QPainterPath path;
    path.addRoundedRect(QRectF(0.455, top, 0.09, bottom - top - 0.16), 0.045, 0.045);
    path.addEllipse(QPointF(0.5, bottom - 0.05), 0.06, 0.06);
    return path;
}

QPainterPath gear() {
    QPainterPath path;
    constexpr int kTeeth = 8;
    for (int i = 0; i < kTeeth * 4; ++i) {
        const auto radius = (i % 4 == 1 || i % 4 == 2) ? 0.48 : 0.36;
        const auto angle = (i - 0.5) * 2 * std::numbers::pi / (kTeeth * 4);
        const QPointF point(0.5 + radius * std::cos(angle), 0.5 + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    // Subtracting the circle makes the hole part of the path: the filled gear shows the background
    // through it, and the outlined gear strokes its edge too.
    return path.subtracted(circle({0.5, 0.5}, 0.15));
}

// `path` builds the shape in a unit square with y pointing down. `filled` decides whether
// drawSymbol fills that shape or strokes it with a line of kLine.
struct Symbol {
    std::function<QPainterPath()> path;
    bool filled;
};

// The table is built on the first call and shared from then on. A new entry here is at once known
// to symbolNames, hasSymbol and drawSymbol. Coordinates should stay within 0 to 1, with room for
// half the stroke width in line symbols, or the drawing spills over its square.
const std::map<QString, Symbol>& symbols() {
    static const std::map<QString, Symbol> table{
        {"checkmark",
         {[] {
              return polyline({{0.16, 0.54}, {0.4, 0.78}, {0.86, 0.24}});
          },
          false}},
        {"chevron.up.chevron.down",
         {[] {
              auto path = polyline({{0.28, 0.4}, {0.5, 0.18}, {0.72, 0.4}});
              path.addPath(polyline({{0.28, 0.6}, {0.5, 0.82}, {0.72, 0.6}}));
              return path;
          },
          false}},
        {"magnifyingglass",
         {[] {
              // The ring's edge crosses the diagonal at about 0.42 + 0.28 / 1.414 = 0.618, so a
              // handle starting at 0.63 meets it once both are stroked.
              auto path = circle({0.42, 0.42}, 0.28);
              path.addPath(polyline({{0.63, 0.63}, {0.88, 0.88}}));
              return path;
          },
          false}},
        {"xmark",
         {[] {
              auto path = polyline({{0.2, 0.2}, {0.8, 0.8}});
              path.addPath(polyline({{0.8, 0.2}, {0.2, 0.8}}));
              return path;
          },
          false}},
        {"star", {starOutline, false}},
        {"star.fill", {starOutline, true}},
        {"star.slash",
         {[] {
              auto path = starOutline();
              path.addPath(polyline({{0.1, 0.1}, {0.9, 0.9}}));
              return path;
          },
          false}},
        {"ellipsis",
         {[] {
              auto path = circle({0.18, 0.5}, 0.09);
              path.addPath(circle({0.5, 0.5}, 0.09));
              path.addPath(circle({0.82, 0.5}, 0.09));
              return path;
          },
          true}},
        {"play.fill",
         {[] {
              auto path = polyline({{0.24, 0.12}, {0.86, 0.5}, {0.24, 0.88}});
              path.closeSubpath();
              return path;
          },
          true}},
        {"pause.fill",
         {[] {
              QPainterPath path;
              path.addRoundedRect(QRectF(0.2, 0.14, 0.2, 0.72), 0.05, 0.05);
              path.addRoundedRect(QRectF(0.6, 0.14, 0.2, 0.72), 0.05, 0.05);
              return path;
          },
          true}},
        {"circle.fill",
         {[] {
              return circle({0.5, 0.5}, 0.42);
          },
          true}},
        {"largecircle.fill.circle",
         {[] {
              // A filled symbol has no pen, so the ring is made by cutting a smaller disc out of a
              // larger one: 0.46 - 0.37 leaves it 0.09 thick.
              auto path = circle({0.5, 0.5}, 0.46).subtracted(circle({0.5, 0.5}, 0.37));
              path.addPath(circle({0.5, 0.5}, 0.24));
              return path;
          },
          true}},
        {"info.circle",
         {[] {
              auto path = circle({0.5, 0.5}, 0.44).subtracted(circle({0.5, 0.5}, 0.36));
              path.addRoundedRect(QRectF(0.455, 0.44, 0.09, 0.3), 0.04, 0.04);
              path.addPath(circle({0.5, 0.31}, 0.06));
              return path;
          },
          true}},
        {"exclamationmark.circle.fill",
         {[] {
              // The mark is cut out of the disc, so whatever lies behind the symbol shows through
              // it and no second colour is needed.
              return circle({0.5, 0.5}, 0.46).subtracted(exclamation(0.22, 0.82));
          },
          true}},
        {"exclamationmark.triangle",
         {[] {
              auto outline = polyline({{0.5, 0.08}, {0.95, 0.9}, {0.05, 0.9}});
              outline.closeSubpath();
              // The smaller triangle is cut out to leave a frame, 0.08 thick at the base. The
              // exclamation mark is then added inside the opening.
              auto inner = polyline({{0.5, 0.24}, {0.82, 0.82}, {0.18, 0.82}});
              inner.closeSubpath();
              auto path = outline.subtracted(inner);
              path.addPath(exclamation(0.38, 0.8));
              return path;
          },
          true}},
        {"exclamationmark.triangle.fill",
         {[] {
              auto outline = polyline({{0.5, 0.08}, {0.95, 0.9}, {0.05, 0.9}});
              outline.closeSubpath();
              return outline.subtracted(exclamation(0.36, 0.84));
          },
          true}},
        {"lock.fill",
         {[] {
              QPainterPath path;
              path.addRoundedRect(QRectF(0.18, 0.44, 0.64, 0.48), 0.08, 0.08);
              QPainterPath shackle;
              shackle.addRoundedRect(QRectF(0.3, 0.08, 0.4, 0.6), 0.2, 0.2);
              // The hole leaves arms 0.09 thick. The lower end of the shackle, down to 0.68,
              // disappears into the body, which begins at 0.44.
              shackle = shackle.subtracted([] {
                  QPainterPath hole;
                  hole.addRoundedRect(QRectF(0.39, 0.17, 0.22, 0.5), 0.11, 0.11);
                  return hole;
              }());
              // United, not added: under the path's default odd-even fill rule the overlap of
              // shackle and body would otherwise come out as a gap.
              return path.united(shackle);
          },
          true}},
        {"link",
         {[] {
              QTransform rotate;
              // These calls take effect on a point in reverse order: the centre moves to the
              // origin, the turn follows, then the centre moves back. Without the shifts the links
              // would swing around the corner of the square.
              rotate.translate(0.5, 0.5).rotate(-45).translate(-0.5, -0.5);
              QPainterPath links;
              links.addRoundedRect(QRectF(0.06, 0.38, 0.5, 0.24), 0.12, 0.12);
              links.addRoundedRect(QRectF(0.44, 0.38, 0.5, 0.24), 0.12, 0.12);
              return rotate.map(links);
          },
          false}},
        {"gearshape", {gear, false}},
        {"gearshape.fill", {gear, true}},
        {"music.note.list",
         {[] {
              auto path = polyline({{0.08, 0.2}, {0.56, 0.2}});
              path.addPath(polyline({{0.08, 0.42}, {0.56, 0.42}}));
              path.addPath(polyline({{0.08, 0.64}, {0.4, 0.64}}));
              path.addPath(polyline({{0.84, 0.76}, {0.84, 0.16}, {0.96, 0.22}}));
              path.addPath(circle({0.72, 0.78}, 0.12));
              return path;
          },
          false}},
        {"slider.horizontal.3",
         {[] {
              QPainterPath path;
              const qreal rows[] = {0.2, 0.5, 0.8};
              const qreal knobs[] = {0.66, 0.34, 0.56};
              for (int i = 0; i < 3; ++i) {
                  path.addPath(polyline({{0.08, rows[i]}, {0.92, rows[i]}}));
                  path.addPath(circle({knobs[i], rows[i]}, 0.08));
              }
              return path;
          },
          false}},
        {"clock.arrow.circlepath",
         {[] {
              QPainterPath path;
              // arcMoveTo puts the pen on the arc's start; without it arcTo would draw a line from
              // the origin. Angles count anticlockwise from three o'clock, so the sweep of -300
              // runs clockwise from 160 to 220 degrees and leaves a 60 degree gap on the left.
              path.arcMoveTo(QRectF(0.1, 0.1, 0.8, 0.8), 160);
              path.arcTo(QRectF(0.1, 0.1, 0.8, 0.8), 160, -300);
              path.addPath(polyline({{0.04, 0.36}, {0.13, 0.5}, {0.26, 0.4}}));
              path.addPath(polyline({{0.5, 0.3}, {0.5, 0.52}, {0.64, 0.62}}));
              return path;
          },
          false}},
        {"circle.grid.2x2.fill",
         {[] {
              auto path = circle({0.28, 0.28}, 0.18);
              path.addPath(circle({0.72, 0.28}, 0.18));
              path.addPath(circle({0.28, 0.72}, 0.18));
              path.addPath(circle({0.72, 0.72}, 0.18));
              return path;
          },
          true}},
        {"waveform",
         {[] {
              QPainterPath path;
              const qreal heights[] = {0.2, 0.5, 0.8, 0.44, 0.64, 0.3, 0.16};
              for (int i = 0; i < 7; ++i) {
                  // Seven bars from x = 0.12 to 0.882, each centred on y = 0.5: the height 0.8
                  // runs from 0.1 to 0.9.
                  const auto x = 0.12 + i * 0.127;
                  path.addPath(polyline({{x, 0.5 - heights[i] / 2}, {x, 0.5 + heights[i] / 2}}));
              }
              return path;
          },
          false}},
    };
    return table;
}

}  // namespace

// The names come out sorted, as the map keeps its keys in order.
QStringList symbolNames() {
    QStringList names;
    for (const auto& [name, symbol] : symbols())
        names.append(name);
    return names;
}

bool hasSymbol(const QString& name) {
    return symbols().count(name) > 0;
}

void drawSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) {
    const auto found = symbols().find(name);
    if (found == symbols().end())
        return;
    const auto side = qMin(rect.width(), rect.height());
    if (side <= 0)
        return;
    // The scale applies first, then the shift. For a rectangle of 20 by 12 at the origin the side
    // is 12, and the unit square lands on x 4 to 16 and y 0 to 12.
    QTransform toRect;
    toRect.translate(rect.center().x() - side / 2, rect.center().y() - side / 2).scale(side, side);
    // The path is mapped instead of the painter, so the pen width below is given in the painter's
    // own units: a side of 11 gives a line of 1.21.
    const auto path = toRect.map(found->second.path());

    // The caller gets its pen, brush and render hints back. The early returns lie above this line,
    // so save and restore stay paired.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (found->second.filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
    } else {
        painter.setPen(QPen(color, kLine * side, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(path);
    painter.restore();
}

// `size` is in logical pixels: 16 at a ratio of 2 allocates 32 by 32 device pixels. The ratio is
// set before the painter opens, so drawing still uses coordinates from 0 to 16.
QPixmap symbolPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawSymbol(painter, name, QRectF(0, 0, size, size), color);
    return pixmap;
}

}  // namespace velmo::views::kit
