// Drag arithmetic of the waveform strip.

#include "views/track/LoopRegionEditor.h"

#include "model/LoopRules.h"

#include <algorithm>
#include <cmath>

namespace velmo::views::track::LoopRegionEditor {

// Counts four sixteenths to a beat. Four bars of four beats give 1 / 64 = 0.015625. Bars and beats
// per bar must both be above zero, or the division has no usable result.
double sixteenthStep(const model::MusicContext& context) {
    return 1.0 / (4.0 * static_cast<double>(context.bars * context.beatsPerBar));
}

// With a step of 1/64, a range of 0.125 or more snaps to 1/16, one from 0.0625 up to that to 1/32,
// and a narrower one to 1/64.
double snapGrid(double step, double anchorWidth) {
    if (anchorWidth >= 8 * step)
        return 4 * step;
    if (anchorWidth >= 4 * step)
        return 2 * step;
    return step;
}

// On a grid of 0.0625, 0.37 is 5.92 grid steps, which rounds to 6 and gives 0.375.
double snap(double x, double grid) {
    return model::roundHalfAwayFromZero(x / grid) * grid;
}

// For 0.25 to 0.75 with a tolerance of 0.05, 0.5 takes the region, 0.28 the start and 0.9 the end.
// A range no wider than twice the tolerance has no inner zone, so only its edges can be taken.
DragTarget targetAt(double position, const model::Trim& range, double tolerance) {
    if (position > range.start + tolerance && position < range.end - tolerance)
        return DragTarget::region;
    return std::fabs(position - range.end) < std::fabs(position - range.start) ? DragTarget::end
                                                                               : DragTarget::start;
}

// Must keep the same inside test as targetAt(), so that the cursor promises what a press will do.
HoverCursor hoverCursorAt(double position, const model::Trim& range, double tolerance) {
    return position > range.start + tolerance && position < range.end - tolerance ? HoverCursor::move
                                                                                  : HoverCursor::resize;
}

model::Trim dragLoopRegion(DragTarget target, const model::Trim& anchor, double location, double shift,
                           double step) {
    // Measured on the range as it was when the drag began, so the grid stays the same while the
    // drag changes the width.
    const double width = anchor.end - anchor.start;
    const double grid = snapGrid(step, width);
    switch (target) {
        case DragTarget::start: {
            const double upper = anchor.end - step;
            // Clamped before and after snapping, because rounding can cross the limit again. For
            // an anchor of 0.25 to 0.5 and a step of 1/64, the limit is 0.484375; a pointer at 0.6
            // is held there, snaps to 0.5 and is brought back to 0.484375.
            const double start =
                std::min(upper, std::max(0.0, snap(std::min(upper, std::max(location, 0.0)), grid)));
            return {start, anchor.end};
        }
        case DragTarget::end: {
            const double lower = anchor.start + step;
            const double end =
                std::max(lower, std::min(1.0, snap(std::max(lower, std::min(location, 1.0)), grid)));
            return {anchor.start, end};
        }
        case DragTarget::region: {
            const double upper = std::max(1.0 - width, 0.0);
            // Moves by the shift, so the range does not jump to the pointer. Only the start is
            // snapped: 0.25 to 0.5 shifted by 0.1 starts at 0.35, snaps to 0.375 on a 1/16 grid
            // and ends at 0.625.
            const double start = std::min(
                upper, std::max(0.0, snap(std::min(upper, std::max(0.0, anchor.start + shift)), grid)));
            return {start, start + width};
        }
    }
    return anchor;
}

// Follows dragLoopRegion() with the loop's edges in place of 0 and 1. The grid still counts from
// the clip's start, so a loop edge may lie between grid points; the outer clamp then lands on the
// edge itself.
model::Trim dragSection(DragTarget target, const model::Trim& anchor, const model::Trim& loop,
                        double location, double shift, double step) {
    const double width = anchor.end - anchor.start;
    const double grid = snapGrid(step, width);
    switch (target) {
        case DragTarget::start: {
            const double upper = anchor.end - step;
            const double start = std::min(
                upper, std::max(loop.start, snap(std::min(upper, std::max(loop.start, location)), grid)));
            return {start, anchor.end};
        }
        case DragTarget::end: {
            const double lower = anchor.start + step;
            const double end = std::max(
                lower, std::min(loop.end, snap(std::max(lower, std::min(location, loop.end)), grid)));
            return {anchor.start, end};
        }
        case DragTarget::region: {
            // For a section wider than the loop, loop.end - width falls before loop.start; the
            // maximum then pins the start to loop.start.
            const double upper = std::max(loop.start, loop.end - width);
            const double start = std::min(
                upper, std::max(loop.start,
                                snap(std::min(upper, std::max(loop.start, anchor.start + shift)), grid)));
            return {start, start + width};
        }
    }
    return anchor;
}

}  // namespace velmo::views::track::LoopRegionEditor
