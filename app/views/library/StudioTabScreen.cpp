// The shared frame of the library and render screens.

#include "views/library/StudioTabScreen.h"

#include "views/kit/ScrollToFocus.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioScrollBars.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmo::views::library {

// content_ starts without a parent; setWidget() below hands it to the scroll area, which then owns
// it.
StudioTabScreen::StudioTabScreen(QWidget* parent)
    : QWidget(parent),
      scroll_(new QScrollArea(this)),
      content_(new QWidget),
      column_(new QVBoxLayout(content_)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_->setFrameShape(QFrame::NoFrame);
    kit::scrollToFocus(scroll_);
    // The content follows the viewport's width, so with the horizontal bar off, wide children have
    // to wrap or shrink.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    kit::useStudioScrollBars(scroll_);
    outer->addWidget(scroll_);

    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(14);
    column_->setAlignment(Qt::AlignTop);
    scroll_->setWidget(content_);
    // The scroll area fills its content with the window colour; the screen paints the canvas behind it.
    content_->setAutoFillBackground(false);
}

void StudioTabScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::StudioPalette::background.current());
}

// Changes two roles on a copy of the label's palette, leaving its other colours alone. Call it
// again for each new scheme, because the resolved colour is fixed.
void setLabelColor(QLabel* label, const kit::ColorRole& role, platform::ColorScheme scheme) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, role.resolve(scheme));
    palette.setColor(QPalette::Text, role.resolve(scheme));
    label->setPalette(palette);
}

}  // namespace velmo::views::library
