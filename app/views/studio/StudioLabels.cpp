// Scheme-following labels.

#include "views/studio/StudioLabels.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioFonts.h"

namespace velmo::views::studio {

// Builds the studio's text labels. makeCaption() goes through makeStudioLabel(), which goes
// through styleStudioLabel(), where the font is set once and the text colour is tied to the
// scheme.
QFont statusFont(qreal size) {
    return kit::monospacedFont(size, QFont::Medium);
}

void styleStudioLabel(QLabel* label, const QFont& font, const kit::ColorRole& role) {
    label->setFont(font);
    // The callback keeps `role` by reference, not a copy, so the role has to outlive the label; a
    // temporary would dangle.
    kit::followColorScheme(label, [label, &role](platform::ColorScheme scheme) {
        // Starting from the label's own palette leaves its other colour roles as they were.
        QPalette colors = label->palette();
        colors.setColor(QPalette::WindowText, role.resolve(scheme));
        label->setPalette(colors);
    });
}

QLabel* makeStudioLabel(const QString& text, const QFont& font, const kit::ColorRole& role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    styleStudioLabel(label, font, role);
    return label;
}

QLabel* makeCaption(const QString& text, QWidget* parent) {
    auto* label = makeStudioLabel(text, kit::studioFont(kit::StudioFace::regular, 11),
                                  kit::StudioPalette::secondaryText, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace velmo::views::studio
