// The standard presentation's page, title bar and audition sheet.

#include "views/standard/StandardMixerPage.h"

#include "playback/MixerController.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/Sheet.h"
#include "views/kit/StudioPalette.h"
#include "views/standard/ChannelCard.h"
#include "views/standard/MixerGlobalControls.h"
#include "views/standard/StandardControlsPalette.h"
#include "views/track/AuditionPicker.h"
#include "views/track/LinkToolbar.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmo::views::standard {

// Members are initialised in the order the class declares them, so sheet_ exists by the time
// picker_ is built inside it. The grid has no parent at first; it gets one when it is added to the
// column below.
StandardMixerPage::StandardMixerPage(playback::MixerController& controller, bool showsGlobalHarmonyControls,
                                     bool showsModelPicker, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      title_(new QLabel(QStringLiteral("Korvandel"), this)),
      link_(new track::LinkToolbar(controller, this)),
      play_(new QPushButton(this)),
      scroll_(new QScrollArea(this)),
      global_(nullptr),
      grid_(new QGridLayout),
      sheet_(new kit::Sheet(this)),
      picker_(new track::AuditionPicker(controller, sheet_)) {
    auto titleFont = title_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title_->setFont(titleFont);
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(16, 8, 16, 8);
    toolbar->addWidget(title_);
    toolbar->addStretch(1);
    toolbar->addWidget(link_);
    toolbar->addWidget(play_);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    global_ = new MixerGlobalControls(controller, showsGlobalHarmonyControls, content);
    column->addWidget(global_);
    grid_->setHorizontalSpacing(kGridSpacing);
    grid_->setVerticalSpacing(kGridSpacing);
    column->addLayout(grid_);
    column->addStretch(1);
    // Each track's enum value is its index in cards_, so the values must stay within 0…3. The
    // cards get their grid cells only in layOutCards.
    for (const auto track : model::allCases<model::TrackID>())
        cards_[static_cast<std::size_t>(track)] =
            new ChannelCard(track, controller, showsModelPicker, content);
    // The content already has its layout here, as QScrollArea expects. The scroll area takes
    // ownership of it.
    scroll_->setWidget(content);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // With the bar always on, content growing taller does not make a bar appear and narrow the
    // viewport, which could change the column count.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->viewport()->setAutoFillBackground(false);
    // This has to follow setWidget, which turns background filling on for the widget it is given.
    // Left on, the content would cover the background drawn in paintEvent.
    content->setAutoFillBackground(false);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addLayout(toolbar);
    page->addWidget(scroll_, 1);

    auto* sheetLayout = new QVBoxLayout(sheet_);
    sheetLayout->addWidget(picker_);

    useStandardControlsPalette(this);
    // The sheet is a window of its own: the page's palette does not reach it.
    useStandardControlsPalette(sheet_);
    scroll_->viewport()->installEventFilter(this);
    // columns_ is still 0 and the computed count is at least 1, so this first call always places
    // the cards.
    layOutCards();
    connect(play_, &QPushButton::clicked, &controller_, &playback::MixerController::togglePlayback);
    connect(&controller_, &playback::MixerController::transportStateChanged, this,
            &StandardMixerPage::refreshPlayButton);
    connect(&controller_, &playback::MixerController::sessionChanged, this, &StandardMixerPage::refreshSheet);
    connect(sheet_, &kit::Sheet::userDismissed, &controller_, &playback::MixerController::cancelAudition);
    // The signals only report later changes, so the button and the sheet are brought to the
    // controller's present state once by hand.
    refreshPlayButton();
    refreshSheet();
}

void StandardMixerPage::refreshPlayButton() {
    switch (controller_.transportState()) {
        case playback::TransportPlaybackState::stopped:
            play_->setText(QStringLiteral("Play"));
            break;
        case playback::TransportPlaybackState::waitingForQuantum:
            play_->setText(QStringLiteral("Waiting for bar…"));
            break;
        case playback::TransportPlaybackState::playing:
            play_->setText(QStringLiteral("Stop"));
            break;
    }
}

void StandardMixerPage::refreshSheet() {
    const bool choosing = controller_.session().audition.isChoosing();
    // A session change that leaves the audition state alone does nothing here, because the sheet
    // is touched only when its visibility disagrees with that state.
    if (choosing && !sheet_->isVisible())
        sheet_->present();
    else if (!choosing && sheet_->isVisible())
        sheet_->dismiss();
}

void StandardMixerPage::layOutCards() {
    // The 32 is the content's left and right margins, 16 px each.
    const int available = scroll_->viewport()->width() - 32;
    // n cards need n * 260 + (n - 1) * 14 px, so adding one spacing lets each card count as 274. A
    // viewport of 1000 leaves 968, and 982 / 274 gives 3 columns; one of 200 gives 0, which is
    // raised to 1.
    const int columns = std::max(1, (available + kGridSpacing) / (kMinimumCardWidth + kGridSpacing));
    if (columns == columns_)
        return;
    columns_ = columns;
    // removeWidget only takes a card out of the grid. The card itself lives on and is placed again
    // below.
    for (auto* card : cards_)
        grid_->removeWidget(card);
    // Cards fill row by row: with 3 columns, index 3 lands in row 1, column 0.
    for (std::size_t index = 0; index < cards_.size(); ++index)
        grid_->addWidget(cards_[index], static_cast<int>(index) / columns, static_cast<int>(index) % columns);
}

bool StandardMixerPage::eventFilter(QObject* watched, QEvent* event) {
    // The columns follow the scroll view's visible width, which settles after the page's own resize.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        layOutCards();
    // The resize is only observed here; the base class's answer lets the viewport go on to handle
    // it.
    return QWidget::eventFilter(watched, event);
}

void StandardMixerPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::StudioPalette::background.current());
}

}  // namespace velmo::views::standard
