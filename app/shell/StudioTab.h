#pragma once

// The studio shell's four tabs, in the order of the tab bar. A tab is named by its raw value ("mixer",
// "render", "audio", "settings"); only an exact, case-sensitive raw value names a tab, so a label such as
// "Mixer" or an empty string names none.
//
// Thread: any (values only).

#include "model/RawValueEnum.h"

#include <QString>

namespace velmo::shell {

enum class StudioTab { mixer, render, audio, settings };

// The tab item's text: "Mixer", "Render", "Audio", "Settings".
QString tabLabel(StudioTab tab);
// The symbol drawn beside the label (a name the design kit draws).
QString tabSymbol(StudioTab tab);

}  // namespace velmo::shell

template <>
struct velmo::model::RawValueTable<velmo::shell::StudioTab> {
    static constexpr std::array<std::pair<velmo::shell::StudioTab, const char*>, 4> cases{{
        {velmo::shell::StudioTab::mixer, "mixer"},
        {velmo::shell::StudioTab::render, "render"},
        {velmo::shell::StudioTab::audio, "audio"},
        {velmo::shell::StudioTab::settings, "settings"},
    }};
};
