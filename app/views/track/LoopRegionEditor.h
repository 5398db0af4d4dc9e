#pragma once

// The geometry of editing a range of a clip on its waveform: which part of the range a press takes hold of,
// the snapping grid, and where a drag puts the range. The waveform strip feeds it pointer positions as
// fractions of the clip; the rules are here, apart from the widget, so they read (and are tested) as plain
// arithmetic.
//
// Loop regions snap to a sixteenth-note grid that coarsens for wide ranges (a wide region moves by beats, a
// narrow one by sixteenths), counted from the clip's start. A section stays inside the loop region; it is
// fitted to whole bars by fitSectionToBars afterwards.
//
// Thread: any (pure functions).

#include "model/MusicContext.h"
#include "model/Trim.h"

#include <optional>

namespace velmo::views::track {

namespace LoopRegionEditor {

// The part of a range that a drag moves.
enum class DragTarget { start, end, region };

// The cursor the strip shows over a range: resize over an edge or outside, move inside.
enum class HoverCursor { resize, move };

// The width of the zone at each edge of a range that takes hold of the edge rather than the whole range.
inline constexpr double kHandleZonePoints = 22.0;

// One sixteenth note as a fraction of a clip of `context`'s bars.
double sixteenthStep(const model::MusicContext& context);

// The snapping grid for a range `anchorWidth` wide: a beat for ranges of two beats or more, an eighth for
// ranges of a beat or more, else a sixteenth.
double snapGrid(double step, double anchorWidth);

// `x` on the grid points counted from the clip's start (halves away from zero).
double snap(double x, double grid);

// What a press at `position` takes hold of: the whole range when it lies more than `tolerance` inside both
// edges, otherwise the nearer edge (the start on a tie).
DragTarget targetAt(double position, const model::Trim& range, double tolerance);

// The cursor over `position` for `range`.
HoverCursor hoverCursorAt(double position, const model::Trim& range, double tolerance);

// The loop region a drag makes of `anchor` (the region when the drag began): `location` is the pointer as a
// fraction of the clip, `shift` how far it moved since the press. Never leaves 0…1, never shorter than one
// sixteenth; a moved region keeps its width.
model::Trim dragLoopRegion(DragTarget target, const model::Trim& anchor, double location, double shift,
                           double step);

// The same for a section, kept inside `loop`; not yet fitted to whole bars.
model::Trim dragSection(DragTarget target, const model::Trim& anchor, const model::Trim& loop,
                        double location, double shift, double step);

}  // namespace LoopRegionEditor

}  // namespace velmo::views::track
