/*
 * Builds a centred page with a title, a message and one or two buttons, coloured to follow the
 * colour scheme. The view decides nothing itself: button presses leave as its own signals, and the
 * owner feeds it through setMessage() and setBusy(). The message starts empty, so the owner has to
 * set it after construction.
 */
#include "entry/GateNoticeView.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmo::entry {

using views::kit::StudioButton;
using views::kit::StudioPalette;

GateNoticeView::GateNoticeView(const QString& title, const QString& primaryText, const QString& secondaryText,
                               QWidget* parent)
    : QWidget(parent),
      title_(new QLabel(title)),
      message_(new QLabel),
      primary_(new StudioButton(StudioButton::Kind::primary, primaryText)) {
    auto* column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(14);
    title_->setFont(views::kit::studioFont(views::kit::StudioFace::medium, 20));
    title_->setAlignment(Qt::AlignCenter);
    // The message holds the service's words: shown as they are, never read as markup.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    // With word wrap on, the fixed width keeps the line length steady, so a longer message grows
    // downwards only.
    message_->setFixedWidth(420);
    message_->setFont(views::kit::studioFont(views::kit::StudioFace::regular, 14));
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    // This stretch and the one after the buttons share the spare width, which keeps one button or
    // two centred.
    actions->addStretch();
    actions->addWidget(primary_);
    connect(primary_, &StudioButton::clicked, this, &GateNoticeView::primaryPressed);
    // An empty text means a notice with a single action; setBusy() therefore tests secondary_
    // before using it.
    if (!secondaryText.isEmpty()) {
        secondary_ = new StudioButton(StudioButton::Kind::secondary, secondaryText);
        actions->addWidget(secondary_);
        connect(secondary_, &StudioButton::clicked, this, &GateNoticeView::secondaryPressed);
    }
    actions->addStretch();
    column->addWidget(title_, 0, Qt::AlignHCenter);
    column->addWidget(message_, 0, Qt::AlignHCenter);
    column->addLayout(actions);
    views::kit::followColorScheme(this, [this](platform::ColorScheme scheme) {
        // Changing a copy of the current palette leaves its other roles as they were.
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, StudioPalette::background.resolve(scheme));
        setPalette(palette);
        // A child widget does not paint its Window colour by itself; without this the background
        // set above would not show.
        setAutoFillBackground(true);
        // HexArgb keeps the colour's alpha, which the default form of name() drops.
        title_->setStyleSheet(
            QStringLiteral("color: %1;").arg(StudioPalette::ink.resolve(scheme).name(QColor::HexArgb)));
        message_->setStyleSheet(QStringLiteral("color: %1;")
                                    .arg(StudioPalette::secondaryInk.resolve(scheme).name(QColor::HexArgb)));
    });
}

void GateNoticeView::setMessage(const QString& message) {
    message_->setText(message);
}

void GateNoticeView::setBusy(bool busy) {
    primary_->setEnabled(!busy);
    if (secondary_) {
        secondary_->setEnabled(!busy);
    }
}

}  // namespace velmo::entry
