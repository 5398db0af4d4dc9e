// The logo mark's artwork and its drawing.

#include "views/kit/KorvandelMark.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/MarkPath.h"
#include "views/kit/StudioPalette.h"

#include <QAccessibleWidget>
#include <QPainter>

namespace velmo::views::kit {
namespace {

// The mark is stored as path strings in a square of this side and drawn at whatever size the
// widget has. On each paint the strings are parsed, mapped into a centred square and stroked in
// the accent colour, with stroke widths scaled by the same factor. Coordinates, the widths in
// lines() and this constant share one unit, so they have to change together. Apart from the
// drawing, a factory installed with the first mark gives assistive technology an element it can
// pass over.
constexpr double kBox = 500;

// Five waves that leave one point, swell apart and meet again: a sound passing through the studio. Each is an
// open polyline of 61 points; the last one ends with a vertical stroke back to the axis.
const char* const kPaths[] = {
    "M 40 250 L 47 252.22 L 54 257.61 L 61 265.44 L 68 275.1 L 75 285.97 L 82 297.43 L 89 308.81 L 96 "
    "319.46 L 103 328.77 L 110 336.15 L 117 341.12 L 124 343.26 L 131 342.27 L 138 337.99 L 145 330.38 L "
    "152 319.53 L 159 305.66 L 166 289.12 L 173 270.38 L 180 250 L 187 228.6 L 194 206.88 L 201 185.54 L "
    "208 165.3 L 215 146.84 L 222 130.77 L 229 117.67 L 236 107.97 L 243 102.01 L 250 100 L 257 102.01 L "
    "264 107.97 L 271 117.67 L 278 130.77 L 285 146.84 L 292 165.3 L 299 185.54 L 306 206.88 L 313 228.6 "
    "L 320 250 L 327 270.38 L 334 289.12 L 341 305.66 L 348 319.53 L 355 330.38 L 362 337.99 L 369 342.27 "
    "L 376 343.26 L 383 341.12 L 390 336.15 L 397 328.77 L 404 319.46 L 411 308.81 L 418 297.43 L 425 "
    "285.97 L 432 275.1 L 439 265.44 L 446 257.61 L 453 252.22 L 460 250",
    "M 40 250 L 47 258.76 L 54 266.45 L 61 273.63 L 68 279.83 L 75 284.54 L 82 287.32 L 89 287.82 L 96 "
    "285.79 L 103 281.16 L 110 273.98 L 117 264.45 L 124 252.91 L 131 239.83 L 138 225.76 L 145 211.34 L "
    "152 197.26 L 159 184.19 L 166 172.81 L 173 163.72 L 180 157.43 L 187 154.32 L 194 154.67 L 201 "
    "158.56 L 208 165.95 L 215 176.62 L 222 190.19 L 229 206.17 L 236 223.94 L 243 242.8 L 250 262.01 L "
    "257 280.78 L 264 298.38 L 271 314.1 L 278 327.34 L 285 337.6 L 292 344.52 L 299 347.89 L 306 347.67 "
    "L 313 343.96 L 320 337.03 L 327 327.3 L 334 315.27 L 341 301.57 L 348 286.86 L 355 271.85 L 362 "
    "257.21 L 369 243.6 L 376 231.58 L 383 221.62 L 390 214.07 L 397 209.13 L 404 206.85 L 411 207.14 L "
    "418 209.78 L 425 214.39 L 432 220.53 L 439 227.64 L 446 235.15 L 453 242.53 L 460 250",
    "M 40 250 L 47 255.13 L 54 257.85 L 61 258.9 L 68 258.25 L 75 255.9 L 82 251.99 L 89 246.72 L 96 "
    "240.42 L 103 233.51 L 110 226.44 L 117 219.72 L 124 213.86 L 131 209.32 L 138 206.5 L 145 205.72 L "
    "152 207.16 L 159 210.9 L 166 216.86 L 173 224.84 L 180 234.48 L 187 245.36 L 194 256.93 L 201 268.61 "
    "L 208 279.8 L 215 289.9 L 222 298.37 L 229 304.74 L 236 308.67 L 243 309.92 L 250 308.43 L 257 "
    "304.26 L 264 297.62 L 271 288.87 L 278 278.46 L 285 266.93 L 292 254.89 L 299 242.95 L 306 231.71 L "
    "313 221.71 L 320 213.44 L 327 207.23 L 334 203.34 L 341 201.84 L 348 202.69 L 355 205.72 L 362 "
    "210.61 L 369 216.98 L 376 224.34 L 383 232.18 L 390 240 L 397 247.29 L 404 253.63 L 411 258.65 L 418 "
    "262.12 L 425 263.91 L 432 264.01 L 439 262.53 L 446 259.68 L 453 255.66 L 460 250",
    "M 40 250 L 47 254.9 L 54 255.9 L 61 254.37 L 68 250.67 L 75 245.03 L 82 237.74 L 89 229.06 L 96 "
    "219.34 L 103 208.92 L 110 198.16 L 117 187.46 L 124 177.18 L 131 167.71 L 138 159.4 L 145 152.57 L "
    "152 147.5 L 159 144.42 L 166 143.52 L 173 144.9 L 180 148.63 L 187 154.68 L 194 162.97 L 201 173.35 "
    "L 208 185.62 L 215 199.52 L 222 214.73 L 229 230.91 L 236 247.67 L 243 264.63 L 250 281.38 L 257 "
    "297.53 L 264 312.69 L 271 326.51 L 278 338.67 L 285 348.91 L 292 357.01 L 299 362.81 L 306 366.23 L "
    "313 367.22 L 320 365.85 L 327 362.21 L 334 356.48 L 341 348.88 L 348 339.69 L 355 329.23 L 362 "
    "317.84 L 369 305.91 L 376 293.81 L 383 281.92 L 390 270.62 L 397 260.25 L 404 251.14 L 411 243.56 L "
    "418 237.74 L 425 233.86 L 432 232.08 L 439 232.48 L 446 235.18 L 453 240.4 L 460 250",
    "M 40 250 L 47 245.97 L 54 241.08 L 61 235.38 L 68 229.28 L 75 223.17 L 82 217.49 L 89 212.63 L 96 "
    "208.95 L 103 206.77 L 110 206.32 L 117 207.78 L 124 211.22 L 131 216.62 L 138 223.89 L 145 232.82 L "
    "152 243.15 L 159 254.53 L 166 266.55 L 173 278.77 L 180 290.75 L 187 302 L 194 312.08 L 201 320.59 L "
    "208 327.18 L 215 331.55 L 222 333.51 L 229 332.95 L 236 329.85 L 243 324.31 L 250 316.49 L 257 "
    "306.66 L 264 295.18 L 271 282.43 L 278 268.88 L 285 255 L 292 241.27 L 299 228.18 L 306 216.17 L 313 "
    "205.62 L 320 196.87 L 327 190.16 L 334 185.66 L 341 183.44 L 348 183.48 L 355 185.65 L 362 189.74 L "
    "369 195.49 L 376 202.54 L 383 210.51 L 390 218.97 L 397 227.5 L 404 235.67 L 411 243.08 L 418 249.38 "
    "L 425 254.28 L 432 257.53 L 439 258.97 L 446 258.46 L 453 255.86 V 250",
};

// What assistive technology sees of the mark: nothing. It is decoration beside the wordmark, which is read
// instead; an invisible element without a role or a name is passed over by screen readers.
class IgnoredByAssistiveTechnology final : public QAccessibleWidget {
public:
    explicit IgnoredByAssistiveTechnology(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

    // Starts from the widget's own state and overrides two flags. This changes only what is
    // reported; the widget is still painted.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
    // Answers every kind of text alike, so a name or description set on the widget is not reported
    // either.
    QString text(QAccessible::Text) const override { return {}; }
};

// Qt asks an installed factory about objects of other classes too, so the cast picks out the
// marks, and null leaves the rest to other factories or to Qt's own interfaces. The class name
// passed in is not needed for that.
QAccessibleInterface* ignoreMarks(const QString&, QObject* object) {
    if (auto* mark = qobject_cast<KorvandelMark*>(object))
        return new IgnoredByAssistiveTechnology(mark);
    return nullptr;
}

}  // namespace

KorvandelMark::KorvandelMark(qreal size, QWidget* parent) : QWidget(parent), size_(size) {
    // A static initialiser runs once however many marks are created, and here it runs while the
    // first one is being constructed. The variable exists only to trigger it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ignoreMarks);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Lets what lies behind the mark show between its strokes, as paintEvent() fills no
    // background.
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // No callback is needed: paintEvent() looks the colour up afresh, so a repaint is enough.
    followColorScheme(this);
}

// Pairs each path with its stroke width, in the order they are painted. The widths are in the
// units of the artwork's square, not in pixels: 9.5 on a mark of side 50 becomes 0.95 px.
const std::vector<KorvandelMark::Line>& KorvandelMark::lines() {
    static const std::vector<Line> table{
        {6.5, kPaths[0]}, {9.5, kPaths[1]}, {4.5, kPaths[2]}, {6.5, kPaths[3]}, {8.5, kPaths[4]}};
    return table;
}

QSize KorvandelMark::sizeHint() const {
    // Rounded up so that a fractional size is not cut off: 22.5 asks for 23 pixels, and
    // paintEvent() centres the 22.5 in them.
    const auto side = qCeil(size_);
    return {side, side};
}

void KorvandelMark::paintEvent(QPaintEvent*) {
    // The mark never grows past its set size but shrinks to the shorter edge of a smaller widget:
    // size 32 in a widget of 40 by 30 is drawn with side 30, 5 px in from the left.
    const auto side = qMin<qreal>(size_, qMin(width(), height()));
    const auto scale = side / kBox;
    QTransform toSquare;
    // QTransform applies the later call to a point first, so points are scaled and then moved, and
    // the offset stays in pixels. For side 50 in a widget of 60 by 50, the scale is 0.1 and the
    // point (40, 250) lands on (9, 25).
    toSquare.translate((width() - side) / 2, (height() - side) / 2).scale(scale, scale);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto color = StudioPalette::accent.resolve(currentScheme());
    for (const auto& line : lines()) {
        const auto path = toSquare.map(buildMarkPath(QString::fromLatin1(line.path)));
        // The path is mapped rather than the painter, so the pen does not scale by itself: at side
        // 100 a width of 6.5 becomes 6.5 * 0.2 = 1.3 px.
        QPen pen(color, line.width * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        // Strokes without filling; a fill would close each open wave and paint the area between it
        // and the axis.
        painter.strokePath(path, pen);
    }
}

}  // namespace velmo::views::kit
