#pragma once

// When a part's notes start and end. A part plays its pattern (one bar of sixteenths: '-' holds the note
// before, '.' rests, 'o' is a soft note and any other mark a note, which the part may read as a role) over
// every bar; when the plan carries hits taken from a
// reference loop, the part plays on those instead, so a transform keeps the reference's rhythm.

#include <cstddef>
#include <string_view>
#include <vector>

#include "Plan.h"

namespace velmo::local_studio::music {

struct Strike {
    std::size_t frame = 0;  // where the note starts
    std::size_t end = 0;    // where it stops: the next mark that is no hold, or the clip's end
    int bar = 0;
    float accent = 1.0f;  // 1 for a note, less for a soft one
    char mark = 'x';      // the pattern's mark; 'x' for a reference's hit
};

// The strikes of `pattern` over the clip; with the plan's hits, those of the hits whose band lies in
// lowest…highest.
std::vector<Strike> strikesOf(const Plan& plan, std::string_view pattern, int lowest = 0, int highest = 2);

}  // namespace velmo::local_studio::music
