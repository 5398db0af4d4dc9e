#pragma once

// The one popover a channel card shows at a time, and which of the card's popovers it is. Opening one closes
// the one open before. However a popover closes (Escape, a click outside, its content asking to be
// dismissed, or being replaced), the slot forgets it once it has gone and deletes its frame later, so
// content that asked to be dismissed from inside its own click handler is not deleted under it.
//
// Thread: GUI.

#include "views/track/MusicEditCardPopover.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;

namespace velmo::views::kit {
class Popover;
}

namespace velmo::views::track {

class CardPopoverSlot final : public QObject {
    Q_OBJECT

public:
    explicit CardPopoverSlot(QObject* parent = nullptr);

    std::optional<MusicEditCardPopover> active() const { return active_; }
    // The open popover's frame, or null.
    kit::Popover* popover() const;

    // Shows `content` (the slot's popover takes it) anchored to `anchor` as the card's `which` popover.
    void open(MusicEditCardPopover which, QWidget* anchor, QWidget* content);
    // Closes the open popover, if any.
    void close();

signals:
    // A popover opened or closed.
    void activeChanged();

private:
    std::optional<MusicEditCardPopover> active_;
    // Held weakly: the popover is a child of its anchor and goes with it.
    QPointer<kit::Popover> popover_;
};

}  // namespace velmo::views::track
