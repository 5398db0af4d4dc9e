#include "mixer/graph.h"

#include <bit>
#include <cmath>
#include <thread>
#include <utility>

namespace velmo::mixer::graph {

namespace {

// 10 ms: strip moves follow a fader closely without stepping the audio.
constexpr float kStripSmoothingMs = 10.0f;
constexpr float kMaxGain = 2.0f;
// An edit waits at most one block for the render thread; spinning first avoids a context switch when the
// block is nearly done.
constexpr int kSpinsBeforeYield = 256;

constexpr std::array<const char*, 4> kDefaultTrackNames = {"Drums", "Bass", "Synth", "Loops"};
// Default routes, by source: drum bus, bass bus, chord synthesizer, then granulator and loop mixer together.
constexpr std::array<std::size_t, 5> kDefaultRoutes = {0, 1, 2, 3, 3};

float clamp_unit(float value) noexcept {
    return std::fmin(std::fmax(value, 0.0f), 1.0f);
}

}  // namespace

MixerTrack::MixerTrack(std::string track_name, float sample_rate)
    : gain(1.0f, 0.0f, kMaxGain, sample_rate, kStripSmoothingMs),
      pan(0.5f, 0.0f, 1.0f, sample_rate, kStripSmoothingMs),
      mute_solo(1.0f, 0.0f, 1.0f, sample_rate, kStripSmoothingMs),
      name(std::move(track_name)) {}

void MixerGraph::StructureLock::lock() noexcept {
    int spins = 0;
    while (!try_lock()) {
        if (++spins < kSpinsBeforeYield) {
            // Wait on a plain load so the waiting core does not keep stealing the cache line.
            while (flag_.test(std::memory_order_relaxed) && ++spins < kSpinsBeforeYield) {
            }
        } else {
            std::this_thread::yield();
        }
    }
}

MixerGraph::MixerGraph(float sample_rate, float bpm)
    : sample_rate_(sample_rate), bpm_(bpm), chains_bpm_(bpm) {
    for (auto& route : routes_) {
        route.store(kNoRoute, std::memory_order_relaxed);
    }
    for (std::uint32_t source = 0; source < kSourceCount; ++source) {
        available_[source].store(source < kFirstSamplerSource, std::memory_order_relaxed);
    }
}

MixerGraph::MixerGraph(float sample_rate, float bpm, DefaultLayout) : MixerGraph(sample_rate, bpm) {
    reset_to_default_layout();
}

MixerGraph MixerGraph::with_default_layout(float sample_rate, float bpm) {
    return MixerGraph(sample_rate, bpm, DefaultLayout{});
}

std::size_t MixerGraph::add_track(std::string name) {
    auto track = std::make_unique<MixerTrack>(std::move(name), sample_rate_);
    const StructureGuard guard(structure_lock_);
    // Room first, so the two lists can never end up with different lengths.
    tracks_.reserve(tracks_.size() + 1);
    inputs_.reserve(tracks_.size() + 1);
    tracks_.push_back(std::move(track));
    inputs_.push_back({});
    return tracks_.size() - 1;
}

void MixerGraph::reset() {
    std::vector<std::unique_ptr<MixerTrack>> released_tracks;
    std::vector<dsp::StereoFrame> released_inputs;
    {
        const StructureGuard guard(structure_lock_);
        released_tracks.swap(tracks_);
        released_inputs.swap(inputs_);
        for (auto& route : routes_) {
            route.store(kNoRoute, std::memory_order_relaxed);
        }
    }
    // The tracks and their chains are freed here, after the render thread may mix again.
}

void MixerGraph::reset_to_default_layout() {
    reset();
    for (const char* name : kDefaultTrackNames) {
        add_track(name);
    }
    for (std::uint32_t source = 0; source < kDefaultRoutes.size(); ++source) {
        route_source(source, kDefaultRoutes[source]);
    }
}

std::optional<std::size_t> MixerGraph::track_index_by_name(std::string_view name) const {
    for (std::size_t track = 0; track < tracks_.size(); ++track) {
        if (tracks_[track]->name == name) {
            return track;
        }
    }
    return std::nullopt;
}

bool MixerGraph::set_track_name(std::size_t track, std::string name) {
    if (track >= tracks_.size()) {
        return false;
    }
    tracks_[track]->name = std::move(name);
    return true;
}

const char* MixerGraph::track_name(std::size_t track) const noexcept {
    return track < tracks_.size() ? tracks_[track]->name.c_str() : nullptr;
}

void MixerGraph::set_track_gain(std::size_t track, float gain) noexcept {
    // A NaN is ignored, as the smoother itself would ignore it.
    if (track < tracks_.size() && !std::isnan(gain)) {
        tracks_[track]->gain.set_target(std::fmin(std::fmax(gain, 0.0f), kMaxGain));
    }
}

void MixerGraph::set_track_pan(std::size_t track, float pan) noexcept {
    if (track < tracks_.size() && !std::isnan(pan)) {
        tracks_[track]->pan.set_target(clamp_unit(pan));
    }
}

void MixerGraph::set_track_mute(std::size_t track, bool muted) noexcept {
    if (track < tracks_.size()) {
        tracks_[track]->muted.store(muted, std::memory_order_relaxed);
    }
}

void MixerGraph::set_track_solo(std::size_t track, bool soloed) noexcept {
    if (track < tracks_.size()) {
        tracks_[track]->soloed.store(soloed, std::memory_order_relaxed);
    }
}

float MixerGraph::track_gain(std::size_t track) const noexcept {
    return track < tracks_.size() ? tracks_[track]->gain.target() : 1.0f;
}

float MixerGraph::track_pan(std::size_t track) const noexcept {
    return track < tracks_.size() ? tracks_[track]->pan.target() : 0.5f;
}

bool MixerGraph::track_mute(std::size_t track) const noexcept {
    return track < tracks_.size() && tracks_[track]->muted.load(std::memory_order_relaxed);
}

bool MixerGraph::track_solo(std::size_t track) const noexcept {
    return track < tracks_.size() && tracks_[track]->soloed.load(std::memory_order_relaxed);
}

float MixerGraph::take_track_peak(std::size_t track) noexcept {
    return track < tracks_.size() ? tracks_[track]->peak.exchange(0.0f, std::memory_order_relaxed) : 0.0f;
}

bool MixerGraph::route_source(std::uint32_t source, std::size_t track) noexcept {
    if (!source_available(source) || track >= tracks_.size()) {
        return false;
    }
    routes_[source].store(static_cast<std::int32_t>(track), std::memory_order_relaxed);
    return true;
}

bool MixerGraph::unroute_source(std::uint32_t source) noexcept {
    if (!source_available(source)) {
        return false;
    }
    return routes_[source].exchange(kNoRoute, std::memory_order_relaxed) != kNoRoute;
}

std::int32_t MixerGraph::source_route(std::uint32_t source) const noexcept {
    return source_available(source) ? routes_[source].load(std::memory_order_relaxed) : kNoRoute;
}

void MixerGraph::set_source_available(std::uint32_t source, bool available) noexcept {
    if (source < kSourceCount) {
        available_[source].store(available, std::memory_order_relaxed);
    }
}

bool MixerGraph::source_available(std::uint32_t source) const noexcept {
    return source < kSourceCount && available_[source].load(std::memory_order_relaxed);
}

effect_chain::AddResult MixerGraph::effect_add(std::size_t track, std::uint32_t effect_id) {
    if (track >= tracks_.size()) {
        return {};
    }
    // Built before the lock: the delay and the reverbs allocate their lines here.
    std::optional<effect_chain::ChannelEffect> effect =
        effect_chain::ChannelEffect::from_id(effect_id, sample_rate_, bpm_.load(std::memory_order_relaxed));
    if (!effect) {
        return {};
    }
    const StructureGuard guard(structure_lock_);
    return {true, tracks_[track]->effects.append(std::move(*effect))};
}

bool MixerGraph::effect_remove(std::size_t track, std::size_t slot) {
    if (track >= tracks_.size()) {
        return false;
    }
    std::optional<effect_chain::ChannelEffect> removed;
    {
        const StructureGuard guard(structure_lock_);
        removed = tracks_[track]->effects.take(slot);
    }
    return removed.has_value();
}

bool MixerGraph::effect_move(std::size_t track, std::size_t from, std::size_t to) {
    if (track >= tracks_.size()) {
        return false;
    }
    const StructureGuard guard(structure_lock_);
    return tracks_[track]->effects.move_effect(from, to);
}

void MixerGraph::effect_clear(std::size_t track) {
    if (track >= tracks_.size()) {
        return;
    }
    effect_chain::EffectChain::Storage released;
    {
        const StructureGuard guard(structure_lock_);
        released = tracks_[track]->effects.take_all();
    }
}

void MixerGraph::effect_set_param(std::size_t track, std::size_t slot, std::uint32_t param,
                                  float value) noexcept {
    if (track < tracks_.size()) {
        tracks_[track]->effects.set_param(slot, param, value);
    }
}

std::size_t MixerGraph::effect_count(std::size_t track) const noexcept {
    return track < tracks_.size() ? tracks_[track]->effects.count() : 0;
}

std::optional<std::uint32_t> MixerGraph::effect_type_at(std::size_t track, std::size_t slot) const noexcept {
    if (track >= tracks_.size()) {
        return std::nullopt;
    }
    return tracks_[track]->effects.effect_type_at(slot);
}

const effect_chain::EffectChain* MixerGraph::effects(std::size_t track) const noexcept {
    return track < tracks_.size() ? &tracks_[track]->effects : nullptr;
}

void MixerGraph::set_bpm(float bpm) noexcept {
    bpm_.store(bpm, std::memory_order_relaxed);
}

void MixerGraph::apply_bpm_to_chains(float bpm) noexcept {
    chains_bpm_ = bpm;
    for (const auto& track : tracks_) {
        track->effects.set_bpm(bpm);
    }
}

void MixerGraph::update_mute_solo_targets() noexcept {
    bool any_solo = false;
    for (const auto& track : tracks_) {
        any_solo = any_solo || track->soloed.load(std::memory_order_relaxed);
    }
    for (const auto& track : tracks_) {
        const bool soloed = track->soloed.load(std::memory_order_relaxed);
        const bool muted = track->muted.load(std::memory_order_relaxed);
        track->mute_solo.set_target(soloed || (!any_solo && !muted) ? 1.0f : 0.0f);
    }
}

void MixerGraph::snap_strip_params() noexcept {
    update_mute_solo_targets();
    for (const auto& track : tracks_) {
        track->gain.set_immediate(track->gain.target());
        track->pan.set_immediate(track->pan.target());
        track->mute_solo.set_immediate(track->mute_solo.target());
    }
}

void MixerGraph::on_lock_taken() noexcept {
    const float bpm = bpm_.load(std::memory_order_relaxed);
    // Compared bitwise so that a tempo stored while the lock was busy is never skipped.
    if (std::bit_cast<std::uint32_t>(bpm) != std::bit_cast<std::uint32_t>(chains_bpm_)) {
        apply_bpm_to_chains(bpm);
    }
    update_mute_solo_targets();
}

bool MixerGraph::begin_block() noexcept {
    if (!block_holds_lock_) {
        block_holds_lock_ = structure_lock_.try_lock();
        if (block_holds_lock_) {
            on_lock_taken();
        }
    }
    return block_holds_lock_;
}

dsp::StereoFrame MixerGraph::mix_sources(const std::array<dsp::StereoFrame, kSourceCount>& sources) noexcept {
    if (!begin_block()) {
        return {};
    }
    clear_inputs();
    const std::size_t count = tracks_.size();
    for (std::uint32_t source = 0; source < kSourceCount; ++source) {
        if (!available_[source].load(std::memory_order_relaxed)) {
            continue;
        }
        const std::int32_t route = routes_[source].load(std::memory_order_relaxed);
        if (route >= 0 && static_cast<std::size_t>(route) < count) {
            inputs_[static_cast<std::size_t>(route)].left += sources[source].left;
            inputs_[static_cast<std::size_t>(route)].right += sources[source].right;
        }
    }
    return mix_down();
}

void MixerGraph::end_block() noexcept {
    if (!block_holds_lock_) {
        return;
    }
    publish_peaks();
    block_holds_lock_ = false;
    structure_lock_.unlock();
}

void MixerGraph::publish_peaks() noexcept {
    for (const auto& track : tracks_) {
        const float block_peak = track->block_peak_;
        track->block_peak_ = 0.0f;
        float published = track->peak.load(std::memory_order_relaxed);
        // Raise the published peak only; when a reader took it meanwhile the exchange fails, and the block's
        // peak is merged into the fresh 0 on the next attempt instead of overwriting the reset.
        while (block_peak > published &&
               !track->peak.compare_exchange_weak(published, block_peak, std::memory_order_relaxed)) {
        }
    }
}

dsp::StereoFrame MixerGraph::mix_down() noexcept {
    dsp::StereoFrame sum;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        MixerTrack& track = *tracks_[i];
        const float gain = track.gain.tick();
        const float factor = track.mute_solo.tick();
        const float pan = track.pan.tick();
        // Balance, not panning law: the centre leaves both sides at full level and a side only fades out as
        // the pan moves away from it.
        const float position = clamp_unit(pan);
        const float balance_left = std::fmin(2.0f * (1.0f - position), 1.0f);
        const float balance_right = std::fmin(2.0f * position, 1.0f);
        const dsp::StereoFrame& in = inputs_[i];
        const dsp::StereoFrame out = track.effects.process_stereo(in.left * gain * factor * balance_left,
                                                                  in.right * gain * factor * balance_right);
        // fmax skips a NaN side, so a poisoned channel cannot hide the other's level.
        const float level = std::fmax(std::fabs(out.left), std::fabs(out.right));
        if (level > track.block_peak_) {
            track.block_peak_ = level;
        }
        sum.left += out.left;
        sum.right += out.right;
    }
    return sum;
}

void MixerGraph::clear_inputs() noexcept {
    for (dsp::StereoFrame& in : inputs_) {
        in = {};
    }
}

}  // namespace velmo::mixer::graph
