#pragma once

// Which popover of a channel card is open: the transform popover, the section-edit popover, or one of the
// messages that explain why the clip cannot be transformed, varied or section-edited. A card holds an
// optional value; none means no popover is open.

namespace velmo::views::track {

enum class MusicEditCardPopover {
    transform,
    transformEligibility,
    variantsEligibility,
    section,
    sectionEligibility
};

}  // namespace velmo::views::track
