// The logo mark: its path-text reader on well-formed and damaged text, its colour in both schemes, and its
// silence to assistive technology.

#include "support/screens/ScreenTestSupport.h"

#include "views/kit/KorvandelMark.h"
#include "views/kit/MarkPath.h"

#include <QAccessible>
#include <QPainterPath>

namespace velmo::views::kit::test {
namespace {

using namespace velmo::test::screens;

using platform::ColorScheme;

// Checks the mark from its path text to its pixels. Texts go through buildMarkPath, whose result
// is flattened into plain elements that a table can list, while scanSVGNumber is called directly
// to see where it leaves the position. The same reader then measures the artwork's own lines, so
// damage there shows up as a wrong element count. The remaining tests show the widget in a window
// and read back its pixels and its accessible interface.
struct Element {
    QPainterPath::ElementType type;
    QPointF point;
};

std::vector<Element> elementsOf(const QPainterPath& path) {
    std::vector<Element> elements;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto element = path.elementAt(i);
        elements.push_back({element.type, QPointF(element.x, element.y)});
    }
    return elements;
}

constexpr auto kMove = QPainterPath::MoveToElement;
constexpr auto kLine = QPainterPath::LineToElement;

TEST(KitMarkPathReader, ReadsMovesLinesHorizontalsVerticalsAndClosesWithImplicitRepetition) {
    struct Case {
        const char* text;
        std::vector<Element> expected;
    };
    // In the first row the second pair after M becomes a line, H keeps y at 20, V keeps x at 40,
    // and z adds a line back to the start. In "l5-5" the minus sign begins a new number, so from
    // (10, 10) the line ends at (15, 5).
    const Case cases[] = {
        {"M 10 10 20 20 H 40 V 5 z",
         {{kMove, {10, 10}}, {kLine, {20, 20}}, {kLine, {40, 20}}, {kLine, {40, 5}}, {kLine, {10, 10}}}},
        {"m 10 10 5 5", {{kMove, {10, 10}}, {kLine, {15, 15}}}},
        {"M10,10 l5-5 h-5 v+10", {{kMove, {10, 10}}, {kLine, {15, 5}}, {kLine, {10, 5}}, {kLine, {10, 15}}}},
        {"M 1e1 .5E1 L 2.5 3", {{kMove, {10, 5}}, {kLine, {2.5, 3}}}},
        // A command the reader does not draw skips its number.
        {"M 0 0 Q 7 L 3 4", {{kMove, {0, 0}}, {kLine, {3, 4}}}},
        // Damaged text: reading stops at the first thing that is not a number where one is needed.
        {"M 10 10 L 20", {{kMove, {10, 10}}}},
        {"M 10 10 L 20 - 5", {{kMove, {10, 10}}}},
        {"M 1.2.3 4", {}},
        {"M 3 4 L 5e 6", {{kMove, {3, 4}}}},
        {"M 3 4 # 5 6", {{kMove, {3, 4}}}},
        {"M 3 4 Z 5 6", {{kMove, {3, 4}}}},
        {"", {}},
        {" , ", {}},
        {"Z Z", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto elements = elementsOf(buildMarkPath(QString::fromLatin1(c.text)));
        // Asserted, since the loop indexes both lists with the same i.
        ASSERT_EQ(elements.size(), c.expected.size());
        for (size_t i = 0; i < elements.size(); ++i) {
            EXPECT_EQ(elements[i].type, c.expected[i].type) << "element " << i;
            EXPECT_EQ(elements[i].point, c.expected[i].point) << "element " << i;
        }
    }
}

TEST(KitMarkPathReader, ScanningANumberMovesPastWhatItTookAndNotPastNothing) {
    struct Case {
        const char* text;
        std::optional<double> number;
        qsizetype positionAfter;
    };
    // A failed scan can still move: "L 5" leaves the position at 0, but a lone minus sign is
    // consumed, and "1..2" is taken whole, up to 4, before it is rejected. In the first row two
    // blanks and two digits end at 4, in front of the next blank.
    const Case cases[] = {{"  42 7", 42, 4},         {",-3.5", -3.5, 5},       {"+.25x", 0.25, 4},
                          {"6e-1", 0.6, 4},          {"L 5", std::nullopt, 0}, {"-", std::nullopt, 1},
                          {"1..2", std::nullopt, 4}, {"   ", std::nullopt, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto text = QString::fromLatin1(c.text);
        qsizetype position = 0;
        EXPECT_EQ(scanSVGNumber(text, position), c.number);
        EXPECT_EQ(position, c.positionAfter);
    }
}

TEST(KitLogoArtwork, FiveOpenLinesOfSixtyOneReadablePointsWithTheirWidths) {
    const auto& lines = KorvandelMark::lines();
    // Guards the indexing of widths, which has five entries.
    ASSERT_EQ(lines.size(), 5u);
    const double widths[] = {6.5, 9.5, 4.5, 6.5, 8.5};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].width, widths[i]);
        const auto path = buildMarkPath(QString::fromLatin1(lines[i].path));
        // Reading stops at the first damage, so a broken text would give fewer than 61 elements.
        EXPECT_EQ(path.elementCount(), 61) << "line " << i;
        EXPECT_TRUE(QRectF(0, 0, 500, 500).contains(path.boundingRect())) << "line " << i;
    }
}

class KitLogoMark : public ScreenTest {};

TEST_F(KitLogoMark, TheMarkIsStrokedInTheAccentOfEachSchemeAndScaledToItsSize) {
    Gallery gallery;
    auto* small = gallery.add(new KorvandelMark(44));
    auto* large = gallery.add(new KorvandelMark(200));
    showWindow(gallery);
    EXPECT_EQ(small->size(), QSize(44, 44));

    for (const auto& [scheme, accent] :
         {std::pair{ColorScheme::light, QColor(0x3A64C4)}, std::pair{ColorScheme::dark, QColor(0x4E7BDB)}}) {
        useScheme(scheme);
        // Grabbed again for each scheme from the same widgets, so the mark must take its new
        // colour without being rebuilt.
        const auto image = grabImage(gallery);
        // Every line leaves the point (40, 250) of the 500-unit box: at 200 px that is (16, 100).
        EXPECT_TRUE(colorsClose(image.pixelColor(large->mapTo(&gallery, QPoint(17, 100))), accent));
        // Outside the waves' lens nothing is drawn.
        const auto background = scheme == ColorScheme::dark ? QColor(0x0D0C0B) : QColor(0xF3EEE7);
        // At 200 / 500 = 0.4 px per unit, (100, 4) is the point (250, 10) of the box, in the
        // middle near the top.
        EXPECT_TRUE(colorsClose(image.pixelColor(large->mapTo(&gallery, QPoint(100, 4))), background));
    }
    writeScreenshots(gallery, QStringLiteral("kit-logo-mark"));
}

TEST_F(KitLogoMark, AssistiveTechnologyPassesOverTheMark) {
    QWidget header;
    auto* mark = new KorvandelMark(44, &header);
    showWindow(header);

    // Queried only after the window is shown: Qt reports a hidden widget as invisible anyway, and
    // the check below would then prove nothing about the mark.
    QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(mark);
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(seen->state().invisible);
    EXPECT_FALSE(seen->state().focusable);
    EXPECT_EQ(seen->role(), QAccessible::NoRole);
    EXPECT_TRUE(seen->text(QAccessible::Name).isEmpty());
    EXPECT_TRUE(seen->text(QAccessible::Description).isEmpty());
    // Other widgets keep what Qt tells assistive technology about them.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&header)->state().invisible);
}

}  // namespace
}  // namespace velmo::views::kit::test
