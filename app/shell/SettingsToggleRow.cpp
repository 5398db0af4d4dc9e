// The setting card's layout and chrome.

#include "shell/SettingsToggleRow.h"

#include "shell/SettingsSwitch.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velmo::shell {

using views::kit::StudioFace;
using views::kit::StudioPalette;

namespace {

constexpr qreal kCornerRadius = 10;

// Edits a copy of the label's palette and sets it back, so the other colour roles keep their
// values. WindowText is the role a QLabel normally draws its text in.
void setTextColor(QLabel* label, const QColor& color) {
    auto palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

SettingsToggleRow::SettingsToggleRow(const QString& title, const QString& caption, QWidget* parent)
    : QWidget(parent),
      title_(new QLabel(title, this)),
      caption_(new QLabel(caption, this)),
      switch_(new SettingsSwitch(this)) {
    title_->setFont(views::kit::studioFont(StudioFace::medium, 14));
    caption_->setFont(views::kit::studioFont(StudioFace::regular, 12));
    caption_->setWordWrap(true);
    switch_->setAccessibleName(title);
    switch_->setAccessibleDescription(caption);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(title_);
    text->addWidget(caption_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    // The stretch of 1 gives the text all the spare width, while the switch keeps its fixed size.
    row->addLayout(text, 1);
    row->addWidget(switch_, 0, Qt::AlignTop);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Signal to signal: the row's toggled() fires whenever the switch's does, so silencing the
    // switch silences the row too.
    connect(switch_, &SettingsSwitch::toggled, this, &SettingsToggleRow::toggled);
    // The labels keep their colours in their palettes, so these must be set again for a new
    // scheme, whereas paintEvent() looks its colours up on each paint.
    views::kit::followColorScheme(this, [this](platform::ColorScheme scheme) {
        setTextColor(title_, StudioPalette::ink.resolve(scheme));
        setTextColor(caption_, StudioPalette::secondaryInk.resolve(scheme));
    });
}

bool SettingsToggleRow::isOn() const {
    return switch_->isChecked();
}

void SettingsToggleRow::setOn(bool on) {
    // Keeps a value set by code from being announced as a user's flip. The block ends when the
    // function returns, and the switch still repaints, since that needs no signal.
    const QSignalBlocker quiet(switch_);
    switch_->setChecked(on);
}

// The wrapped caption makes the height depend on the width; asking the layout counts the margins
// and spacing as well.
int SettingsToggleRow::heightForWidth(int width) const {
    return layout()->heightForWidth(width);
}

void SettingsToggleRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto scheme = views::kit::currentScheme();
    // A 1 px pen straddles the path, so the half-pixel inset keeps the outline sharp and inside
    // the widget: the left edge at 0.5 covers 0 to 1.
    const auto shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(StudioPalette::border.resolve(scheme), 1));
    painter.setBrush(StudioPalette::card.resolve(scheme));
    painter.drawRoundedRect(shape, kCornerRadius, kCornerRadius);
}

}  // namespace velmo::shell
