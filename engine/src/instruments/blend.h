#pragma once

// The blend pad's four-corner blend for every drum configuration. Corner 0 sits at (x 0, y 0), 1 at (1, 0),
// 2 at (0, 1) and 3 at (1, 1); x and y are clamped to 0…1. Every number becomes
// c0 (1 − x)(1 − y) + c1 x (1 − y) + c2 (1 − x) y + c3 x y, and a flag or mode comes from the nearest corner
// (a coordinate of exactly 0.5 counting towards the corner at 1).

#include <array>

#include "dsp/blendable.h"
#include "instruments/simple_tom.h"

namespace velmo::instruments {

// Every configuration with a lerp: KickConfig, SnareConfig, HiHatConfig, TomConfig (and the bass's).
using dsp::blend_corners;

// SimpleTomConfig has no lerp of its own; its eight values blend bilinearly.
SimpleTomConfig blend_corners(const SimpleTomConfig& c0, const SimpleTomConfig& c1, const SimpleTomConfig& c2,
                              const SimpleTomConfig& c3, float x, float y);
SimpleTomConfig blend_corners(const std::array<SimpleTomConfig, 4>& corners, float x, float y);

}  // namespace velmo::instruments
