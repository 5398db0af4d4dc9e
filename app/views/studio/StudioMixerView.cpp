// The studio mixer page: the shelf over the two-column card grid in a vertical scroll view, and the sheets.

#include "views/studio/StudioMixerView.h"

#include "model/RawValueEnum.h"
#include "model/SessionEnums.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/ScrollToFocus.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioScrollBars.h"
#include "views/studio/StudioChannelCard.h"
#include "views/studio/StudioPickerSheets.h"
#include "views/studio/StudioTransportShelf.h"
#include "views/studio/TransportKey.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace velmo::views::studio {
namespace {

int heightAt(QWidget* widget, int width) {
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

}  // namespace

StudioMixerView::StudioMixerView(playback::MixerController& controller, bool showsGlobalHarmonyControls,
                                 bool showsModelPicker, QWidget* parent)
    : QWidget(parent), scroll_(new QScrollArea(this)), content_(new QWidget) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_->setFrameShape(QFrame::NoFrame);
    kit::scrollToFocus(scroll_);
    // The page sizes its content itself (arrange()), so the grid's minimum width never widens the shelf.
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    kit::useStudioScrollBars(scroll_);
    outer->addWidget(scroll_);

    shelf_ = new StudioTransportShelf(controller, showsGlobalHarmonyControls, content_);
    for (const model::TrackID track : model::allCases<model::TrackID>())
        cards_.append(new StudioChannelCard(track, controller, showsModelPicker, content_));
    scroll_->setWidget(content_);
    // The scroll area fills its content with the window colour; the page paints the canvas behind it.
    content_->setAutoFillBackground(false);
    // A card or the shelf that grows or shrinks (an effects section opened, the shelf's rows) asks its parent
    // for a new layout: that is the moment to place everything again.
    content_->installEventFilter(this);
    // The vertical scroll bar coming and going changes the width the page has without resizing the page.
    scroll_->viewport()->installEventFilter(this);
    sheets_ = new StudioPickerSheets(controller, this);
    new TransportKey(this, controller);
    kit::followColorScheme(this);
}

bool StudioMixerView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == content_ && event->type() == QEvent::LayoutRequest) ||
        (watched == scroll_->viewport() && event->type() == QEvent::Resize))
        arrange();
    return QWidget::eventFilter(watched, event);
}

void StudioMixerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::StudioPalette::background.current());
}

void StudioMixerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void StudioMixerView::arrange() {
    if (arranging_)
        return;
    arranging_ = true;
    const int pageWidth = scroll_->viewport()->width();
    const int offered = std::max(0, pageWidth - 2 * kPadding);
    const int column = std::max(kMinimumColumnWidth, (offered - kGridSpacing) / 2);
    const int gridWidth = 2 * column + kGridSpacing;

    int y = kPadding;
    const int shelfHeight = heightAt(shelf_, offered);
    shelf_->setGeometry(kPadding, y, offered, shelfHeight);
    y += shelfHeight + kShelfToGrid;

    // Filled row by row. Each card keeps its own height at the top of its row, so opening one card's effects
    // never stretches its neighbour; the next row starts under the taller one. The columns measure the cards'
    // bodies: each card's widget reaches past its column by the room its shadow takes. The grid's content is
    // centred in the width the page offers whenever it fits.
    const QMargins shadow = StudioChannelCard::shadowMargins();
    const int gridLeft = kPadding + std::max(0, (offered - gridWidth) / 2);
    for (int row = 0; row * 2 < cards_.size(); ++row) {
        int rowHeight = 0;
        for (int index = row * 2; index < std::min<int>(row * 2 + 2, cards_.size()); ++index) {
            const int cardHeight = heightAt(cards_[index], column + shadow.left() + shadow.right()) -
                                   shadow.top() - shadow.bottom();
            const QRect cell(gridLeft + (index % 2) * (column + kGridSpacing), y, column, cardHeight);
            cards_[index]->setGeometry(cell.marginsAdded(shadow));
            rowHeight = std::max(rowHeight, cardHeight);
        }
        y += rowHeight + kGridSpacing;
    }
    y += kPadding - kGridSpacing;
    content_->resize(std::max(pageWidth, gridLeft + gridWidth + kPadding), y);
    arranging_ = false;
}

}  // namespace velmo::views::studio
