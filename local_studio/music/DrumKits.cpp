#include "DrumKits.h"

namespace velmo::local_studio::music {
namespace {

using instruments::HiHatConfig;
using instruments::KickConfig;
using instruments::SnareConfig;
using instruments::SnareFilterType;

// Field order and ranges: instruments/kick.h, snare.h and hihat.h.
DrumKitSound machine808() {
    // 41 Hz with a gentle sweep and a 1.2 s tail; no click, no noise.
    const KickConfig kick =
        KickConfig::from_values({0.12f, 0.0f, 1.0f, 0.0f, 0.3f, 0.35f, 0.05f, 0.85f, 0.3f, 0.5f, 0.0f, 0.01f,
                                 0.02f, 0.1f, 0.0f, 0.47f, 0.3f, 0.05f});
    const SnareConfig snare =
        SnareConfig::from_values({0.25f, 0.55f, 0.6f, 0.2f, 0.05f, 0.1f, 0.8f, 0.04f, 0.09f, 0.03f, 0.045f,
                                  0.6f, 0.05f, 0.45f, 0.0f, 0.0f, 0.1f, 0.02f},
                                 SnareFilterType::bandpass);
    HiHatConfig hat = HiHatConfig::short_preset();
    hat.pitch = 0.9f;
    return {kick, snare, hat};
}

DrumKitSound machine909() {
    KickConfig kick = KickConfig::punch_preset();
    kick.click = 0.35f;
    kick.overdrive = 0.35f;
    SnareConfig snare = SnareConfig::tight();
    snare.noise = 0.9f;
    snare.crack = 0.7f;
    // The noise high-passed from 1.6 kHz and left to hiss for a tenth of a second over the tone: the
    // machine's snare, as loud on the backbeat as its kick on the beat.
    snare.filter_cutoff = 0.15f;
    snare.filter_type = SnareFilterType::highpass;
    snare.noise_decay = 0.04f;
    snare.noise_tail_decay = 0.06f;
    snare.xfade = 0.65f;
    snare.volume = 1.0f;
    return {kick, snare, HiHatConfig::short_preset()};
}

DrumKitSound acousticKit() {
    KickConfig kick = KickConfig::loose();
    kick.noise_amount = 0.35f;
    kick.noise_cutoff = 0.1f;
    kick.click = 0.25f;
    kick.amp_decay = 0.07f;
    kick.oscillator_decay = 0.08f;
    HiHatConfig hat = HiHatConfig::loose();
    hat.decay = 0.06f;
    hat.tone = 0.55f;
    hat.pitch = 0.6f;
    return {kick, SnareConfig::loose(), hat};
}

// A sampled break's voices: the acoustic kit with its hats tuned down into the worn playback's band (a
// 5 kHz tone over a 4.3 kHz high-pass), worn down afterwards.
DrumKitSound lofiKit() {
    DrumKitSound kit = acousticKit();
    kit.hat.pitch = 0.5f;
    kit.hat.tone = 0.4f;
    return kit;
}

}  // namespace

DrumKitSound drumKitSound(DrumKit kit) {
    switch (kit) {
        case DrumKit::electronic808:
            return machine808();
        case DrumKit::electronic909:
            return machine909();
        case DrumKit::acoustic:
            return acousticKit();
        case DrumKit::lofi:
            break;
    }
    return lofiKit();
}

}  // namespace velmo::local_studio::music
