#pragma once

// Text labels of the studio screens in a palette role that follows the colour scheme: the small monospaced
// captions (status, section headings, row labels) and the explanatory captions in Space Grotesk Regular 11.
//
// Thread: GUI.

#include "views/kit/StudioPalette.h"

#include <QFont>
#include <QLabel>

namespace velmo::views::studio {

// The monospaced medium system-style font of status lines and section captions.
QFont statusFont(qreal size = 10);

// Gives `label` the `font` and colours it with `role` in the current scheme for as long as it lives. `role`
// is one of the palette's constants.
void styleStudioLabel(QLabel* label, const QFont& font, const kit::ColorRole& role);

// A label in `font`, coloured with `role` (see styleStudioLabel).
QLabel* makeStudioLabel(const QString& text, const QFont& font, const kit::ColorRole& role,
                        QWidget* parent = nullptr);

// An explanatory caption: Space Grotesk Regular 11, secondary text, wrapping over as many lines as needed.
QLabel* makeCaption(const QString& text, QWidget* parent = nullptr);

}  // namespace velmo::views::studio
