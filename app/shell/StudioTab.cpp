// Labels and symbols of the shell's tabs.

#include "shell/StudioTab.h"

namespace velmo::shell {

// There is no default case, so a compiler with switch warnings on can point out a tab that was
// added without a label.
QString tabLabel(StudioTab tab) {
    switch (tab) {
        case StudioTab::mixer:
            return QStringLiteral("Mixer");
        case StudioTab::render:
            return QStringLiteral("Render");
        case StudioTab::audio:
            return QStringLiteral("Audio");
        case StudioTab::settings:
            return QStringLiteral("Settings");
    }
    // Reached only by a value outside the four enumerators, which gets an empty label.
    return {};
}

QString tabSymbol(StudioTab tab) {
    switch (tab) {
        case StudioTab::mixer:
            return QStringLiteral("slider.horizontal.3");
        case StudioTab::render:
            return QStringLiteral("waveform");
        case StudioTab::audio:
            return QStringLiteral("music.note.list");
        case StudioTab::settings:
            return QStringLiteral("gearshape");
    }
    // As with the labels, a value outside the enumerators yields an empty name.
    return {};
}

}  // namespace velmo::shell
