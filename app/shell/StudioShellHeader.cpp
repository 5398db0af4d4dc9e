// The header band: brand lockup and transport badge.

#include "shell/StudioShellHeader.h"

#include "shell/StudioTransportBadge.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/KorvandelMark.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace velmo::shell {

using views::kit::StudioPalette;

// The badge keeps a reference to the controller, which must therefore outlive the header.
StudioShellHeader::StudioShellHeader(playback::MixerController& controller, QWidget* parent)
    : QWidget(parent),
      mark_(new views::kit::KorvandelMark(44, this)),
      wordmark_(new QLabel(QStringLiteral("KORVANDEL"), this)),
      badge_(new StudioTransportBadge(controller, this)) {
    auto font = views::kit::monospacedFont(11, QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.8);
    wordmark_->setFont(font);

    auto* brand = new QHBoxLayout;
    brand->setSpacing(10);
    brand->addWidget(mark_);
    brand->addWidget(wordmark_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 8, 24, 8);
    row->setSpacing(16);
    row->addLayout(brand);
    // With the row's 16 px spacing, these 12 px keep the brand and the badge at least 28 px apart
    // in a narrow window; the stretch pushes the badge to the trailing edge in a wider one.
    row->addSpacing(12);
    row->addStretch(1);
    row->addWidget(badge_, 0, Qt::AlignVCenter);

    // Only the wordmark takes its colour from a palette and has to be given a new one; the band's
    // fill looks its colour up at each paint.
    views::kit::followColorScheme(this, [this](platform::ColorScheme scheme) {
        auto palette = wordmark_->palette();
        palette.setColor(QPalette::WindowText, StudioPalette::secondaryInk.resolve(scheme));
        wordmark_->setPalette(palette);
    });
}

void StudioShellHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), StudioPalette::surface.current());
}

}  // namespace velmo::shell
