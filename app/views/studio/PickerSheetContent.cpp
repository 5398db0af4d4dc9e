// The picker sheets' shared frame: surface, margins, the swapped part and its Cancel and Keep line.

#include "views/studio/PickerSheetContent.h"

#include "views/kit/StudioButton.h"
#include "views/kit/StudioPalette.h"
#include "views/studio/PickerRows.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velmo::views::studio {

// Builds the sheet as an outer column holding at most one swappable part. showNewPart() discards
// the old part, makes an empty one and hands back its column; addChoiceControls() then fills that
// column and parents its buttons to the part, so it has to run after showNewPart(). The part and
// button pointers are cleared together in discardPart(), which lets the derived pickers read a
// null pointer as "not shown".
PickerSheetContent::PickerSheetContent(playback::MixerController& controller, int minimumWidth,
                                       QWidget* parent)
    : QWidget(parent), controller_(controller), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(24, 24, 24, 24);
    setMinimumWidth(minimumWidth);
}

QVBoxLayout* PickerSheetContent::showNewPart(int spacing) {
    discardPart();
    part_ = new QWidget(this);
    layout_->addWidget(part_);
    auto* stack = new QVBoxLayout(part_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

void PickerSheetContent::discardPart() {
    if (part_) {
        // The old part outlives this call, so it leaves the layout now and not when its deferred
        // deletion runs.
        layout_->removeWidget(part_);
        discardWidget(part_);
    }
    part_ = nullptr;
    // The buttons are children of the part and are deleted with it, so their pointers must not
    // outlast it.
    keep_ = nullptr;
    cancel_ = nullptr;
}

QVBoxLayout* PickerSheetContent::addChoiceControls(QVBoxLayout* stack, std::function<void()> cancel,
                                                   std::function<void()> keep) {
    auto* rows = new QVBoxLayout;
    rows->setSpacing(16);
    stack->addLayout(rows);
    auto* buttons = new QHBoxLayout;
    cancel_ = new kit::StudioButton(kit::StudioButton::Kind::secondary, QStringLiteral("Cancel"), part_);
    keep_ = new kit::StudioButton(kit::StudioButton::Kind::primary, QStringLiteral("Keep"), part_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(keep_);
    stack->addLayout(buttons);
    connect(cancel_, &QAbstractButton::clicked, this, std::move(cancel));
    connect(keep_, &QAbstractButton::clicked, this, std::move(keep));
    return rows;
}

void PickerSheetContent::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::StudioPalette::surface.current());
}

}  // namespace velmo::views::studio
