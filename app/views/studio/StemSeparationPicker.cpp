// The stem picker: explanation, rows kept in step with the stem slots, Keep and Cancel.

#include "views/studio/StemSeparationPicker.h"
#include "views/studio/PickerRows.h"

#include "playback/MixerController.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/studio/StemSlotRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velmo::views::studio {

StemSeparationPicker::StemSeparationPicker(playback::MixerController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(24, 24, 24, 24);
    layout_->setSpacing(16);
    setMinimumWidth(460);
    title_ = new QLabel(QStringLiteral("Separate stems"), this);
    title_->setFont(kit::studioFont(kit::StudioFace::bold, 24));
    explanation_ = new QLabel(
        QStringLiteral(
            "Isolate a part of this loop with Demucs. Selecting a stem plays it on the track in place of "
            "the current loop while the mix keeps running. Keep replaces the track with it; Cancel "
            "restores the original."),
        this);
    explanation_->setFont(kit::studioFont(kit::StudioFace::regular, 13));
    explanation_->setWordWrap(true);
    explanation_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    layout_->addWidget(title_);
    layout_->addWidget(explanation_);
    kit::followColorScheme(this, [this](kit::ColorScheme scheme) {
        for (auto [label, role] : {std::pair{title_, &kit::StudioPalette::primaryText},
                                   std::pair{explanation_, &kit::StudioPalette::secondaryText}}) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, role->resolve(scheme));
            label->setPalette(palette);
        }
    });
    sync();
    connect(&controller_, &playback::MixerController::stemSeparationChanged, this,
            &StemSeparationPicker::sync);
}

void StemSeparationPicker::removeChoosing() {
    if (choosing_) {
        layout_->removeWidget(choosing_);
        discardWidget(choosing_);
    }
    choosing_ = nullptr;
    rowsLayout_ = nullptr;
    rows_.clear();
    keep_ = nullptr;
    cancel_ = nullptr;
}

void StemSeparationPicker::sync() {
    const auto& separation = controller_.stemSeparation().choosingState();
    if (!separation) {
        removeChoosing();
        return;
    }
    if (!choosing_) {
        choosing_ = new QWidget(this);
        auto* stack = new QVBoxLayout(choosing_);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(16);
        rowsLayout_ = new QVBoxLayout;
        rowsLayout_->setSpacing(16);
        stack->addLayout(rowsLayout_);
        auto* buttons = new QHBoxLayout;
        cancel_ =
            new kit::StudioButton(kit::StudioButton::Kind::secondary, QStringLiteral("Cancel"), choosing_);
        keep_ = new kit::StudioButton(kit::StudioButton::Kind::primary, QStringLiteral("Keep"), choosing_);
        buttons->addWidget(cancel_);
        buttons->addStretch(1);
        buttons->addWidget(keep_);
        stack->addLayout(buttons);
        connect(cancel_, &QAbstractButton::clicked, this, [this] { controller_.cancelStemAudition(); });
        connect(keep_, &QAbstractButton::clicked, this, [this] { controller_.keepStem(); });
        layout_->addWidget(choosing_);
    }
    rows_ = reconcileRows(
        rows_, separation->stemSlots, rowsLayout_,
        [&](const model::StemSlot& slot) {
            return new StemSlotRow(slot, separation->track, separation->active, separation->queued,
                                   controller_, choosing_);
        },
        [&](StemSlotRow* row) { row->setPicks(separation->active, separation->queued); });
    keep_->setEnabled(separation->active.has_value() || separation->queued.has_value());
}

void StemSeparationPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::StudioPalette::surface.current());
}

}  // namespace velmo::views::studio
