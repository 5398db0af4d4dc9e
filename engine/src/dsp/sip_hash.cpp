#include "dsp/sip_hash.h"

#include <bit>

namespace velmo::dsp {
namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void compress(std::uint64_t word) {
        v3 ^= word;
        round();  // one compression round (the "1" of 1-3)
        v0 ^= word;
    }
};

}  // namespace

std::uint64_t hash_u64(std::uint64_t value) {
    // Initialisation constants ("somepseudorandomlygeneratedbytes") xored with the zero keys.
    State state{0x736f6d6570736575ULL, 0x646f72616e646f6dULL, 0x6c7967656e657261ULL, 0x7465646279746573ULL};
    // Loading the eight bytes little-endian gives the value itself, whatever the host's byte order.
    state.compress(value);
    // Final block: no bytes left, the message length (8) in the top byte.
    state.compress(std::uint64_t{8} << 56);
    state.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) {  // three finalisation rounds (the "3")
        state.round();
    }
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace velmo::dsp
