#pragma once

// The studio's type faces. Space Grotesk (Regular, Medium, Bold) is compiled into the application's resources
// and registered on first use; DejaVu Sans stands behind it for the glyphs it lacks (the sharp and flat
// signs) and DejaVu Sans Mono is the monospaced face. Sizes are the design's points, drawn as pixels.
//
// Thread: GUI.

#include <QFont>

namespace velmo::views::kit {

enum class StudioFace { regular, medium, bold };

// Space Grotesk in the given face at `size` pixels.
QFont studioFont(StudioFace face, qreal size);

// The interface font for small system-style labels (menu triggers, symbols beside text).
QFont systemFont(qreal size, QFont::Weight weight = QFont::Normal);

// The monospaced face at `size` pixels.
QFont monospacedFont(qreal size, QFont::Weight weight = QFont::Normal);

// Registers the Space Grotesk faces with the font database; true when all three are available. Called by
// studioFont(), so callers rarely need it.
bool loadStudioFonts();

}  // namespace velmo::views::kit
