// Shared fixture and measurements of the kit's screen tests.

#include "ScreenTestSupport.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace velmo::test::screens {

using views::kit::followColorScheme;
using views::kit::StudioPalette;

// Gives screen tests their fixed starting state, their stage widgets and their ways to read
// pixels, drive the pointer and save pictures. The fixture redirects standard paths once per
// suite, then resets the appearance before each test and closes leftover popups after it. Drawing
// is read by grabbing a widget into an image, which the colour helpers compare. Pointer helpers
// work on the native window, so a widget must have been shown before they are called. Both
// screenshot writers share one loop that switches the scheme, lets a callback prepare the scene
// and saves the result.
void ScreenTest::SetUpTestSuite() {
    // Keeps the tests' preferences out of the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
}

void ScreenTest::SetUp() {
    auto& defaults = platform::UserDefaults::standard();
    defaults.remove(QString::fromLatin1(platform::Appearance::kReduceMotionKey));
    useScheme(platform::ColorScheme::light);
}

void ScreenTest::TearDown() {
    // A popup left open by a failed test would take the next test's clicks.
    while (auto* popup = QApplication::activePopupWidget())
        popup->close();
}

// The choice is process-wide state, so it outlasts the call. Pending events run before returning,
// so that repaints queued by the switch are done when the caller grabs an image.
void ScreenTest::useScheme(platform::ColorScheme scheme) {
    platform::Appearance::current().setColorSchemeChoice(scheme == platform::ColorScheme::dark
                                                             ? platform::ColorSchemeChoice::dark
                                                             : platform::ColorSchemeChoice::light);
    QApplication::processEvents();
}

Backdrop::Backdrop() {
    followColorScheme(this);
}

void Backdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), StudioPalette::background.current());
}

Gallery::Gallery() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void Gallery::addWidget(QWidget* child) {
    // The cast holds because the constructor installs a QVBoxLayout. Left alignment keeps a child
    // at its own width instead of stretching it across the window.
    static_cast<QVBoxLayout*>(layout())->addWidget(child, 0, Qt::AlignLeft);
}

QImage grabImage(QWidget& widget) {
    // A fixed format without premultiplied alpha gives the pixel comparisons the same kind of
    // image whatever the platform grabs.
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

::testing::AssertionResult colorsClose(const QColor& actual, const QColor& expected, int tolerance) {
    const auto close = std::abs(actual.red() - expected.red()) <= tolerance &&
                       std::abs(actual.green() - expected.green()) <= tolerance &&
                       std::abs(actual.blue() - expected.blue()) <= tolerance;
    if (close)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "drawn " << actual.name().toStdString() << ", expected " << expected.name().toStdString();
}

// Counts a pixel only if it passes two tests: it moved by more than 24 in some component, and it
// now lies within 48 of the accent or of white. A red value going from 200 to 220 with green and
// blue unchanged is therefore skipped as noise. Both images must share one coordinate system,
// since the same x and y are read from each.
int ringPixels(const QImage& plain, const QImage& ringed, const QRect& area, platform::ColorScheme scheme) {
    const QColor accent = views::kit::StudioPalette::accent.resolve(scheme);
    // Clipping lets callers pass an area that reaches past the image. If nothing overlaps, the
    // rectangle is empty, the loops do not run and the count is 0.
    const QRect inside = area.intersected(ringed.rect());
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor now = ringed.pixelColor(x, y);
            if (colorsClose(now, plain.pixelColor(x, y), 24))
                continue;
            if (colorsClose(now, accent, 48) || colorsClose(now, QColor(Qt::white), 48))
                ++count;
        }
    return count;
}

// The result is opaque, and the alpha of the lower colour is ignored. White at opacity 0.25 over
// black gives 0.25 in each component, about 64 of 255.
QColor composite(const QColor& over, const QColor& under) {
    const auto alpha = over.alphaF();
    return QColor::fromRgbF(over.redF() * alpha + under.redF() * (1 - alpha),
                            over.greenF() * alpha + under.greenF() * (1 - alpha),
                            over.blueF() * alpha + under.blueF() * (1 - alpha));
}

void showWindow(QWidget& widget) {
    widget.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
}

void movePointer(QWidget& widget, QPoint position) {
    auto* window = widget.window()->windowHandle();
    // Going through global coordinates adds the widget's offset inside its window, because the
    // event is sent to the window and not to the widget.
    QTest::mouseMove(window, window->mapFromGlobal(widget.mapToGlobal(position)));
    QApplication::processEvents();
}

void clickThroughWindow(QWidget& widget, QPoint position) {
    auto* window = widget.window()->windowHandle();
    QTest::mouseClick(window, Qt::LeftButton, {}, window->mapFromGlobal(widget.mapToGlobal(position)));
    QApplication::processEvents();
}

Qt::CursorShape windowCursor(QWidget& widget) {
    return widget.window()->windowHandle()->cursor().shape();
}

namespace {

// Grabs what `grab` returns in the light and the dark scheme and writes the two screenshots.
std::pair<QImage, QImage> writeSchemeScreenshots(const QString& name, const std::function<QImage()>& grab) {
    const QDir folder(QStringLiteral(VELMO_SCREENSHOT_DIR));
    folder.mkpath(QStringLiteral("."));
    QImage images[2];
    int index = 0;
    for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        // Dark comes last, so the application is still in the dark scheme when this returns.
        ScreenTest::useScheme(scheme);
        images[index] = grab();
        const auto file =
            name + QLatin1String(scheme == platform::ColorScheme::dark ? "-dark.png" : "-light.png");
        EXPECT_TRUE(images[index].save(folder.filePath(file))) << file.toStdString();
        ++index;
    }
    return {images[0], images[1]};
}

}  // namespace

std::pair<QImage, QImage> writeScreenshots(QWidget& widget, const QString& name,
                                           const std::function<void()>& prepare) {
    return writeSchemeScreenshots(name, [&] {
        // The callback may be empty, as it is by default. Events run after it, so that whatever it
        // opened or changed is laid out and painted before the grab.
        if (prepare)
            prepare();
        QApplication::processEvents();
        return grabImage(widget);
    });
}

QImage grabWithPopup(QWidget& window, QWidget& popup) {
    const QImage under = grabImage(window);
    const QImage over = grabImage(popup);
    // The offset is negative when the popup starts left of or above the window. With a popup 20 px
    // to the left, the bounds start at -20, so the window is drawn at x = 20 and the popup at x =
    // 0.
    const QPoint offset = popup.mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0));
    const QRect bounds = QRect(QPoint(0, 0), under.size()).united(QRect(offset, over.size()));
    QImage canvas(bounds.size(), QImage::Format_ARGB32);
    canvas.fill(StudioPalette::background.current());
    QPainter painter(&canvas);
    painter.drawImage(-bounds.topLeft(), under);
    painter.drawImage(offset - bounds.topLeft(), over);
    return canvas;
}

std::pair<QImage, QImage> writePopupScreenshots(QWidget& window, const QString& name,
                                                const std::function<QWidget*()>& open) {
    return writeSchemeScreenshots(name, [&] {
        QWidget* popup = open();
        QApplication::processEvents();
        return popup ? grabWithPopup(window, *popup) : grabImage(window);
    });
}

}  // namespace velmo::test::screens
