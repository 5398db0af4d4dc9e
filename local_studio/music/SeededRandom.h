#pragma once

// The one source of chance in the studio's music: a small generator whose numbers follow only from its seed,
// on every platform and compiler, so the same request always gives the same clip.

#include <cstdint>
#include <string_view>

namespace velmo::local_studio::music {

class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}

    // splitmix64: every seed, 0 included, gives a full-period sequence.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 ≤ value < 1.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // 0 ≤ value < count (count ≥ 1).
    int below(int count) { return static_cast<int>(next() % static_cast<std::uint64_t>(count)); }
    bool chance(double probability) { return unit() < probability; }

private:
    std::uint64_t state_;
};

// FNV-1a of the text mixed into a seed: words steer the choices as firmly as the seed does.
inline std::uint64_t mixSeed(std::uint64_t seed, std::string_view text) {
    std::uint64_t hash = 0xCBF29CE484222325ull ^ seed;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    }
    return hash;
}

}  // namespace velmo::local_studio::music
