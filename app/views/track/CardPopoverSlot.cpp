// The card's single open popover.

#include "views/track/CardPopoverSlot.h"

#include "views/kit/Popover.h"

namespace velmo::views::track {

CardPopoverSlot::CardPopoverSlot(QObject* parent) : QObject(parent) {}

kit::Popover* CardPopoverSlot::popover() const {
    return popover_;
}

void CardPopoverSlot::open(MusicEditCardPopover which, QWidget* anchor, QWidget* content) {
    close();
    active_ = which;
    popover_ = new kit::Popover(anchor);
    popover_->setContent(content);
    connect(popover_, &kit::Popover::closed, this, [this, popover = popover_.data()] {
        popover->deleteLater();
        // A replaced popover closes after its successor was made current: only the current one clears.
        if (popover_ != popover)
            return;
        active_.reset();
        popover_ = nullptr;
        emit activeChanged();
    });
    popover_->open();
    emit activeChanged();
}

void CardPopoverSlot::close() {
    if (popover_)
        popover_->close();
}

}  // namespace velmo::views::track
