// Registers Space Grotesk from the resources and builds the kit's fonts.

#include "views/kit/StudioFonts.h"

#include <QFontDatabase>
#include <QStringList>

// The fonts live in a static library's resources: registering them by name keeps the linker from dropping
// them.
static void initialiseStudioFontResources() {
    Q_INIT_RESOURCE(studio_fonts);
}

namespace velmo::views::kit {
namespace {

const QString kStudioFamily = QStringLiteral("Space Grotesk");
const QString kFallbackFamily = QStringLiteral("DejaVu Sans");
const QString kMonospacedFamily = QStringLiteral("DejaVu Sans Mono");

QFont fontOf(const QStringList& families, qreal size, QFont::Weight weight) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(weight);
    // Design sizes are exact: no hinting that would move glyphs to whole pixels differently per size.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

}  // namespace

bool loadStudioFonts() {
    static const bool loaded = [] {
        initialiseStudioFontResources();
        auto all = true;
        for (const auto* file :
             {"SpaceGrotesk_400Regular.ttf", "SpaceGrotesk_500Medium.ttf", "SpaceGrotesk_700Bold.ttf"}) {
            const auto id =
                QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + QLatin1String(file));
            all = all && id >= 0;
        }
        return all;
    }();
    return loaded;
}

QFont studioFont(StudioFace face, qreal size) {
    loadStudioFonts();
    const auto weight = face == StudioFace::bold     ? QFont::Bold
                        : face == StudioFace::medium ? QFont::Medium
                                                     : QFont::Normal;
    return fontOf({kStudioFamily, kFallbackFamily}, size, weight);
}

QFont systemFont(qreal size, QFont::Weight weight) {
    return fontOf({kFallbackFamily}, size, weight);
}

QFont monospacedFont(qreal size, QFont::Weight weight) {
    return fontOf({kMonospacedFamily}, size, weight);
}

}  // namespace velmo::views::kit
