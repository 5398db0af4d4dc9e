// The wrapping layout: items kept at their size hints, lines broken where the next item would not fit,
// each line aligned to its edge, hidden items skipped, and the height a width needs.

#include "support/screens/ScreenTestSupport.h"

#include "views/kit/FlowLayout.h"

#include <QApplication>

#include <vector>

namespace velmo::views::kit::test {
namespace {

using namespace velmo::test::screens;

class KitFlowLayout : public ScreenTest {};

// A 50 × 20 item; the third one is 30 high to show how a line centres its items.
class Block final : public QWidget {
public:
    Block(int height, QWidget* parent) : QWidget(parent), height_(height) {}
    QSize sizeHint() const override { return {50, height_}; }

private:
    int height_;
};

TEST_F(KitFlowLayout, ItemsWrapWhereTheNextOneWouldNotFitAndEachLineKeepsToItsEdge) {
    struct Case {
        int width;
        Qt::Alignment alignment;
        std::vector<QPoint> positions;
        int height;
    };
    // Four items with 8 px between them take 224 px on one line.
    const Case cases[] = {
        {224, Qt::AlignLeft, {{0, 5}, {58, 5}, {116, 0}, {174, 5}}, 30},
        {224, Qt::AlignRight, {{0, 5}, {58, 5}, {116, 0}, {174, 5}}, 30},
        {300, Qt::AlignRight, {{76, 5}, {134, 5}, {192, 0}, {250, 5}}, 30},
        {223, Qt::AlignLeft, {{0, 5}, {58, 5}, {116, 0}, {0, 38}}, 58},
        {223, Qt::AlignRight, {{57, 5}, {115, 5}, {173, 0}, {173, 38}}, 58},
        // Narrower than one item: one item a line, never cut.
        {40, Qt::AlignLeft, {{0, 0}, {0, 28}, {0, 56}, {0, 94}}, 114},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message()
                     << test.width << (test.alignment == Qt::AlignRight ? " trailing" : ""));
        QWidget row;
        auto* layout = new FlowLayout(&row, 8, test.alignment);
        std::vector<Block*> blocks;
        for (const int height : {20, 20, 30, 20}) {
            blocks.push_back(new Block(height, &row));
            layout->addWidget(blocks.back());
        }
        EXPECT_EQ(layout->sizeHint(), QSize(224, 30));
        EXPECT_EQ(layout->minimumSize(), QSize(50, 30));
        EXPECT_EQ(layout->heightForWidth(test.width), test.height);
        layout->setGeometry(QRect(0, 0, test.width, test.height));
        for (std::size_t index = 0; index < blocks.size(); ++index) {
            EXPECT_EQ(blocks[index]->geometry(),
                      QRect(test.positions[index], QSize(50, index == 2 ? 30 : 20)))
                << index;
        }
    }
}

TEST_F(KitFlowLayout, AHiddenItemTakesNoRoom) {
    QWidget row;
    auto* layout = new FlowLayout(&row, 8, Qt::AlignRight);
    auto* first = new Block(20, &row);
    auto* hidden = new Block(20, &row);
    auto* last = new Block(20, &row);
    for (auto* block : {first, hidden, last})
        layout->addWidget(block);
    hidden->hide();
    EXPECT_EQ(layout->sizeHint(), QSize(108, 20));
    EXPECT_EQ(layout->heightForWidth(108), 20);
    layout->setGeometry(QRect(0, 0, 200, 20));
    EXPECT_EQ(first->geometry(), QRect(92, 0, 50, 20));
    EXPECT_EQ(last->geometry(), QRect(150, 0, 50, 20));
    EXPECT_TRUE(layout->hasHeightForWidth());
}

}  // namespace
}  // namespace velmo::views::kit::test
