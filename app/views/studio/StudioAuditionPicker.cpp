// The audition picker: rows kept in step with the audition's slots, Keep and Cancel.

#include "views/studio/StudioAuditionPicker.h"
#include "views/studio/PickerRows.h"

#include "playback/MixerController.h"
#include "views/kit/ActivityIndicator.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/studio/StudioAuditionSlotRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velmo::views::studio {

StudioAuditionPicker::StudioAuditionPicker(playback::MixerController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(24, 24, 24, 24);
    setMinimumWidth(360);
    kit::followColorScheme(this);
    sync();
    connect(&controller_, &playback::MixerController::sessionChanged, this, &StudioAuditionPicker::sync);
}

void StudioAuditionPicker::sync() {
    const auto& audition = controller_.session().audition.choosingState();
    if (!audition) {
        if (!waiting_)
            showWaiting();
        return;
    }
    if (!keep_)
        showChoosing();
    rows_ = reconcileRows(
        rows_, audition->variationSlots, rowsLayout_,
        [&](const model::VariationSlot& slot) {
            return new StudioAuditionSlotRow(slot, audition->track, audition->selected, audition->queued,
                                             audition->active, controller_, content_);
        },
        [&](StudioAuditionSlotRow* row) {
            row->setPicks(audition->selected, audition->queued, audition->active);
        });
    const auto& picked = audition->active ? audition->active : audition->selected;
    keep_->setEnabled(picked.has_value());
}

void StudioAuditionPicker::clear() {
    if (content_) {
        layout_->removeWidget(content_);
        discardWidget(content_);
    }
    content_ = new QWidget(this);
    layout_->addWidget(content_);
    rows_.clear();
    rowsLayout_ = nullptr;
    title_ = nullptr;
    waiting_ = nullptr;
    keep_ = nullptr;
    cancel_ = nullptr;
}

void StudioAuditionPicker::showChoosing() {
    clear();
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    title_ = new QLabel(QStringLiteral("Choose a variation"), content_);
    title_->setFont(kit::studioFont(kit::StudioFace::bold, 24));
    stack->addWidget(title_);
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(16);
    stack->addLayout(rowsLayout_);
    auto* buttons = new QHBoxLayout;
    cancel_ = new kit::StudioButton(kit::StudioButton::Kind::secondary, QStringLiteral("Cancel"), content_);
    keep_ = new kit::StudioButton(kit::StudioButton::Kind::primary, QStringLiteral("Keep"), content_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(keep_);
    stack->addLayout(buttons);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { controller_.cancelAudition(); });
    connect(keep_, &QAbstractButton::clicked, this, [this] { controller_.keepCandidate(); });
    kit::followColorScheme(title_, [title = title_](kit::ColorScheme scheme) {
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, kit::StudioPalette::primaryText.resolve(scheme));
        title->setPalette(palette);
    });
}

void StudioAuditionPicker::showWaiting() {
    clear();
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(new kit::ActivityIndicator(32, content_), 0, Qt::AlignHCenter);
    waiting_ = new QLabel(QStringLiteral("Generating four variations…"), content_);
    waiting_->setFont(kit::studioFont(kit::StudioFace::regular, 14));
    stack->addWidget(waiting_, 0, Qt::AlignHCenter);
}

void StudioAuditionPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::StudioPalette::surface.current());
}

}  // namespace velmo::views::studio
