#include "mixer/graph.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "dsp/lanes.h"
#include "dsp/smoother_bulk.h"

namespace velmo::mixer {

namespace {

// 10 ms: strip moves follow a fader closely without stepping the audio.
constexpr float kStripSmoothingMs = 10.0f;
constexpr float kMaxTrackGain = 2.0f;
// Edits one block applies at most: a flood of edits costs a block a bounded amount of work.
constexpr std::size_t kEditsPerBlock = 256;

constexpr std::array<const char*, 4> kDefaultTrackNames = {"Drums", "Bass", "Synth", "Loops"};
// Default routes, by source: drum bus, bass bus, chord synthesizer, then granulator and loop mixer together.
constexpr std::array<std::size_t, 5> kDefaultRoutes = {0, 1, 2, 3, 3};

// Comparisons rather than fmin/fmax, which are library calls in the per-frame mix; a NaN gives 0, as
// fmax(NaN, 0) does.
float clamp_unit(float value) noexcept {
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

// A track's strip for one frame: its gain, mute/solo factor and balance, each smoother advanced one tick.
// Balance, not panning law: the centre leaves both sides at full level and a side only fades out as the pan
// moves away from it.
struct Strip {
    float gain;
    float factor;
    float balance_left;
    float balance_right;

    static Strip tick(MixerTrack& track) noexcept {
        const float gain = track.gain.tick();
        const float factor = track.mute_solo.tick();
        const float position = clamp_unit(track.pan.tick());
        const float doubled_left = 2.0f * (1.0f - position);
        const float doubled_right = 2.0f * position;
        return {gain, factor, doubled_left < 1.0f ? doubled_left : 1.0f,
                doubled_right < 1.0f ? doubled_right : 1.0f};
    }
    float left(float in) const noexcept { return in * gain * factor * balance_left; }
    float right(float in) const noexcept { return in * gain * factor * balance_right; }
};

// Whether every sample is zero, of either sign.
bool is_silent(const float* samples, std::size_t count) noexcept {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        bits |= std::bit_cast<std::uint32_t>(samples[i]) & 0x7fffffffu;
    }
    return bits == 0;
}

// The peak raised to the largest magnitude among the samples; NaN samples are passed over, so taken over both
// sides this is what level_of gives frame by frame.
float raised_peak(float peak, const float* samples, std::size_t count) noexcept {
    dsp::Lanes highest = {peak, peak, peak, peak};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        dsp::Lanes v;
        std::memcpy(&v, samples + i, sizeof v);
        v = dsp::lanes_abs(v);
        highest = v > highest ? v : highest;
    }
    for (std::size_t lane = 0; lane < 4; ++lane) {
        peak = highest[lane] > peak ? highest[lane] : peak;
    }
    for (; i < count; ++i) {
        const float v = std::fabs(samples[i]);
        peak = v > peak ? v : peak;
    }
    return peak;
}

// The larger side of an output frame; a NaN side is skipped (as fmax would), so a poisoned channel cannot
// hide the other's level.
float level_of(float left, float right) noexcept {
    const float level_left = std::fabs(left);
    const float level_right = std::fabs(right);
    return (level_left >= level_right || std::isnan(level_right)) ? level_left : level_right;
}

}  // namespace

MixerTrack::MixerTrack(std::string track_name, float sample_rate)
    : gain(1.0f, 0.0f, kMaxTrackGain, sample_rate, kStripSmoothingMs),
      pan(0.5f, 0.0f, 1.0f, sample_rate, kStripSmoothingMs),
      mute_solo(1.0f, 0.0f, 1.0f, sample_rate, kStripSmoothingMs),
      name(std::move(track_name)) {}

// One edit for the render thread. After it is applied it holds what it replaced or took out (the former track
// list, a removed effect, the chain's former storage) until the control side frees it.
struct MixerGraph::Edit {
    enum class Kind { track_list, effect_add, effect_remove, effect_move, effect_clear, effect_param };

    Kind kind = Kind::track_list;
    std::size_t track = 0;
    std::size_t slot = 0;
    std::size_t to = 0;
    std::uint32_t param = 0;
    float value = 0.0f;
    std::unique_ptr<TrackList> list;
    std::optional<ChannelEffect> effect;
    // Empty storage with room for the grown chain; afterwards the chain's former storage.
    EffectChain::Storage storage;
};

MixerGraph::MixerGraph(float sample_rate, float bpm)
    : sample_rate_(sample_rate),
      bpm_(bpm),
      edits_(kEditCapacity),
      live_(std::make_unique<TrackList>()),
      chains_bpm_(bpm) {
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

MixerGraph::~MixerGraph() = default;

bool MixerGraph::post(std::unique_ptr<Edit> edit) {
    return edits_.post(edit);
}

std::unique_ptr<MixerGraph::TrackList> MixerGraph::control_track_list() const {
    auto list = std::make_unique<TrackList>();
    list->tracks.reserve(control_.size());
    for (const ControlTrack& entry : control_) {
        list->tracks.push_back(entry.track);
    }
    list->inputs.resize(control_.size());
    return list;
}

std::optional<std::size_t> MixerGraph::add_track(std::string name) {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    control_.reserve(control_.size() + 1);
    control_.push_back({std::make_shared<MixerTrack>(std::move(name), sample_rate_), {}});
    auto edit = std::make_unique<Edit>();
    edit->list = control_track_list();
    if (!post(std::move(edit))) {
        control_.pop_back();
        return std::nullopt;
    }
    return control_.size() - 1;
}

bool MixerGraph::reset() {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    auto edit = std::make_unique<Edit>();
    edit->list = std::make_unique<TrackList>();
    if (!post(std::move(edit))) {
        return false;
    }
    control_.clear();
    for (auto& route : routes_) {
        route.store(kNoRoute, std::memory_order_relaxed);
    }
    return true;
}

bool MixerGraph::reset_to_default_layout() {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    std::vector<ControlTrack> former = std::move(control_);
    control_.clear();
    for (const char* name : kDefaultTrackNames) {
        control_.push_back({std::make_shared<MixerTrack>(name, sample_rate_), {}});
    }
    auto edit = std::make_unique<Edit>();
    edit->list = control_track_list();
    if (!post(std::move(edit))) {
        control_ = std::move(former);
        return false;
    }
    for (std::uint32_t source = 0; source < kSourceCount; ++source) {
        routes_[source].store(
            source < kDefaultRoutes.size() ? static_cast<std::int32_t>(kDefaultRoutes[source]) : kNoRoute,
            std::memory_order_relaxed);
    }
    return true;
}

std::size_t MixerGraph::track_count() const noexcept {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    return control_.size();
}

std::optional<std::size_t> MixerGraph::track_index_by_name(std::string_view name) const {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    for (std::size_t track = 0; track < control_.size(); ++track) {
        if (control_[track].track->name == name) {
            return track;
        }
    }
    return std::nullopt;
}

bool MixerGraph::set_track_name(std::size_t track, std::string name) {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    if (track >= control_.size()) {
        return false;
    }
    control_[track].track->name = std::move(name);
    return true;
}

const char* MixerGraph::track_name(std::size_t track) const noexcept {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    return track < control_.size() ? control_[track].track->name.c_str() : nullptr;
}

void MixerGraph::set_track_gain(std::size_t track, float gain) noexcept {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    // A NaN is ignored, as the smoother itself would ignore it.
    if (track < control_.size() && !std::isnan(gain)) {
        control_[track].track->gain.set_target(std::fmin(std::fmax(gain, 0.0f), kMaxTrackGain));
    }
}

void MixerGraph::set_track_pan(std::size_t track, float pan) noexcept {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    if (track < control_.size() && !std::isnan(pan)) {
        control_[track].track->pan.set_target(clamp_unit(pan));
    }
}

void MixerGraph::set_track_mute(std::size_t track, bool muted) noexcept {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    if (track < control_.size()) {
        control_[track].track->muted.store(muted, std::memory_order_relaxed);
    }
}

void MixerGraph::set_track_solo(std::size_t track, bool soloed) noexcept {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    if (track < control_.size()) {
        control_[track].track->soloed.store(soloed, std::memory_order_relaxed);
    }
}

float MixerGraph::track_gain(std::size_t track) const noexcept {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    return track < control_.size() ? control_[track].track->gain.target() : 1.0f;
}

float MixerGraph::track_pan(std::size_t track) const noexcept {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    return track < control_.size() ? control_[track].track->pan.target() : 0.5f;
}

bool MixerGraph::track_mute(std::size_t track) const noexcept {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    return track < control_.size() && control_[track].track->muted.load(std::memory_order_relaxed);
}

bool MixerGraph::track_solo(std::size_t track) const noexcept {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    return track < control_.size() && control_[track].track->soloed.load(std::memory_order_relaxed);
}

float MixerGraph::take_track_peak(std::size_t track) noexcept {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    return track < control_.size() ? control_[track].track->peak.exchange(0.0f, std::memory_order_relaxed)
                                   : 0.0f;
}

bool MixerGraph::route_source(std::uint32_t source, std::size_t track) noexcept {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    if (!source_available(source) || track >= control_.size()) {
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

AddResult MixerGraph::effect_add(std::size_t track, std::uint32_t effect_id) {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    if (track >= control_.size()) {
        return {};
    }
    // Built here: the delay and the reverbs allocate their lines.
    std::optional<ChannelEffect> effect =
        ChannelEffect::from_id(effect_id, sample_rate_, bpm_.load(std::memory_order_relaxed));
    if (!effect) {
        return {};
    }
    std::vector<std::uint32_t>& ids = control_[track].effect_ids;
    ids.reserve(ids.size() + 1);
    auto edit = std::make_unique<Edit>();
    edit->kind = Edit::Kind::effect_add;
    edit->track = track;
    edit->effect = std::move(effect);
    // Room for the chain as it will be once the edit lands, in case its own storage is full.
    edit->storage.reserve(ids.size() + 1);
    if (!post(std::move(edit))) {
        return {};
    }
    ids.push_back(effect_id);
    return {true, ids.size() - 1};
}

bool MixerGraph::effect_remove(std::size_t track, std::size_t slot) {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    if (track >= control_.size() || slot >= control_[track].effect_ids.size()) {
        return false;
    }
    auto edit = std::make_unique<Edit>();
    edit->kind = Edit::Kind::effect_remove;
    edit->track = track;
    edit->slot = slot;
    if (!post(std::move(edit))) {
        return false;
    }
    std::vector<std::uint32_t>& ids = control_[track].effect_ids;
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(slot));
    return true;
}

bool MixerGraph::effect_move(std::size_t track, std::size_t from, std::size_t to) {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    if (track >= control_.size() || from >= control_[track].effect_ids.size()) {
        return false;
    }
    auto edit = std::make_unique<Edit>();
    edit->kind = Edit::Kind::effect_move;
    edit->track = track;
    edit->slot = from;
    edit->to = to;
    if (!post(std::move(edit))) {
        return false;
    }
    // The same reordering the chain makes when the edit lands.
    std::vector<std::uint32_t>& ids = control_[track].effect_ids;
    const std::uint32_t moved = ids[from];
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(from));
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(std::min(to, ids.size())), moved);
    return true;
}

void MixerGraph::effect_clear(std::size_t track) {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    if (track >= control_.size()) {
        return;
    }
    auto edit = std::make_unique<Edit>();
    edit->kind = Edit::Kind::effect_clear;
    edit->track = track;
    if (post(std::move(edit))) {
        control_[track].effect_ids.clear();
    }
}

void MixerGraph::effect_set_param(std::size_t track, std::size_t slot, std::uint32_t param, float value) {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    if (track >= control_.size() || slot >= control_[track].effect_ids.size()) {
        return;
    }
    // Through the queue as well: the chain's list may be changing on the render thread meanwhile.
    auto edit = std::make_unique<Edit>();
    edit->kind = Edit::Kind::effect_param;
    edit->track = track;
    edit->slot = slot;
    edit->param = param;
    edit->value = value;
    post(std::move(edit));
}

std::size_t MixerGraph::effect_count(std::size_t track) const noexcept {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    return track < control_.size() ? control_[track].effect_ids.size() : 0;
}

std::optional<std::uint32_t> MixerGraph::effect_type_at(std::size_t track, std::size_t slot) const noexcept {
    const std::lock_guard<realtime::SpinLock> guard(control_lock_);
    if (track >= control_.size() || slot >= control_[track].effect_ids.size()) {
        return std::nullopt;
    }
    return control_[track].effect_ids[slot];
}

const EffectChain* MixerGraph::effects(std::size_t track) const noexcept {
    return track < live_->tracks.size() ? &live_->tracks[track]->effects : nullptr;
}

void MixerGraph::set_bpm(float bpm) noexcept {
    bpm_.store(bpm, std::memory_order_relaxed);
}

void MixerGraph::apply_bpm_to_chains(float bpm) noexcept {
    chains_bpm_ = bpm;
    for (const auto& track : live_->tracks) {
        track->effects.set_bpm(bpm);
    }
}

void MixerGraph::update_mute_solo_targets() noexcept {
    bool any_solo = false;
    for (const auto& track : live_->tracks) {
        any_solo = any_solo || track->soloed.load(std::memory_order_relaxed);
    }
    for (const auto& track : live_->tracks) {
        const bool soloed = track->soloed.load(std::memory_order_relaxed);
        const bool muted = track->muted.load(std::memory_order_relaxed);
        track->mute_solo.set_target(soloed || (!any_solo && !muted) ? 1.0f : 0.0f);
    }
}

void MixerGraph::snap_strip_params() noexcept {
    apply_edits(kEditCapacity);
    update_mute_solo_targets();
    for (const auto& track : live_->tracks) {
        track->gain.set_immediate(track->gain.target());
        track->pan.set_immediate(track->pan.target());
        track->mute_solo.set_immediate(track->mute_solo.target());
    }
}

void MixerGraph::apply(Edit& edit) noexcept {
    if (edit.kind == Edit::Kind::track_list) {
        // The former list rides back in the edit, so its last owners let go on the control side.
        std::swap(live_, edit.list);
        return;
    }
    if (edit.track >= live_->tracks.size()) {
        return;
    }
    EffectChain& chain = live_->tracks[edit.track]->effects;
    switch (edit.kind) {
        case Edit::Kind::effect_add:
            // Built at a tempo that may have changed since; the one that holds now is the graph's.
            edit.effect->set_bpm(chains_bpm_);
            if (!chain.try_append(*edit.effect) && chain.adopt_storage(edit.storage)) {
                chain.try_append(*edit.effect);
            }
            break;
        case Edit::Kind::effect_remove:
            edit.effect = chain.take(edit.slot);
            break;
        case Edit::Kind::effect_move:
            chain.move_effect(edit.slot, edit.to);
            break;
        case Edit::Kind::effect_clear:
            edit.storage = chain.take_all();
            break;
        case Edit::Kind::effect_param:
            chain.set_param(edit.slot, edit.param, edit.value);
            break;
        case Edit::Kind::track_list:
            break;
    }
}

void MixerGraph::apply_edits(std::size_t limit) noexcept {
    for (std::size_t applied = 0; applied < limit; ++applied) {
        std::unique_ptr<Edit> edit;
        if (!edits_.take(edit)) {
            return;
        }
        apply(*edit);
        edits_.retire(std::move(edit));
    }
}

void MixerGraph::on_block_start() noexcept {
    apply_edits(kEditsPerBlock);
    const float bpm = bpm_.load(std::memory_order_relaxed);
    // Compared bitwise so that any stored tempo, however close, reaches the chains.
    if (std::bit_cast<std::uint32_t>(bpm) != std::bit_cast<std::uint32_t>(chains_bpm_)) {
        apply_bpm_to_chains(bpm);
    }
    update_mute_solo_targets();
}

bool MixerGraph::begin_block() noexcept {
    if (!block_open_) {
        block_open_ = true;
        on_block_start();
    }
    return true;
}

dsp::StereoFrame MixerGraph::mix_sources(const std::array<dsp::StereoFrame, kSourceCount>& sources) noexcept {
    begin_block();
    clear_inputs();
    TrackList& list = *live_;
    const std::size_t count = list.tracks.size();
    for (std::uint32_t source = 0; source < kSourceCount; ++source) {
        if (!available_[source].load(std::memory_order_relaxed)) {
            continue;
        }
        const std::int32_t route = routes_[source].load(std::memory_order_relaxed);
        if (route >= 0 && static_cast<std::size_t>(route) < count) {
            list.inputs[static_cast<std::size_t>(route)].left += sources[source].left;
            list.inputs[static_cast<std::size_t>(route)].right += sources[source].right;
        }
    }
    return mix_down();
}

void MixerGraph::end_block() noexcept {
    if (!block_open_) {
        return;
    }
    publish_peaks();
    block_open_ = false;
}

void MixerGraph::publish_peaks() noexcept {
    for (const auto& track : live_->tracks) {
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
    TrackList& list = *live_;
    for (std::size_t i = 0; i < list.tracks.size(); ++i) {
        MixerTrack& track = *list.tracks[i];
        const Strip strip = Strip::tick(track);
        const dsp::StereoFrame& in = list.inputs[i];
        const dsp::StereoFrame out = track.effects.process_stereo(strip.left(in.left), strip.right(in.right));
        const float level = level_of(out.left, out.right);
        if (level > track.block_peak_) {
            track.block_peak_ = level;
        }
        sum.left += out.left;
        sum.right += out.right;
    }
    return sum;
}

void MixerGraph::mix_block(const std::array<const dsp::StereoFrame*, kSourceCount>& runs, std::size_t frames,
                           float* left, float* right) noexcept {
    begin_block();
    TrackList& list = *live_;
    const std::size_t count = list.tracks.size();
    std::array<std::int32_t, kSourceCount> route_of;
    for (std::uint32_t source = 0; source < kSourceCount; ++source) {
        const std::int32_t route = routes_[source].load(std::memory_order_relaxed);
        const bool routed = available_[source].load(std::memory_order_relaxed) && route >= 0 &&
                            static_cast<std::size_t>(route) < count;
        route_of[source] = routed ? route : kNoRoute;
    }
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    std::array<float, kMaxBlockFrames> track_left;
    std::array<float, kMaxBlockFrames> track_right;
    for (std::size_t i = 0; i < count; ++i) {
        MixerTrack& track = *list.tracks[i];
        // The track's input gathers its sources in source order, from 0, as mix_sources adds them.
        std::fill(track_left.begin(), track_left.begin() + static_cast<std::ptrdiff_t>(frames), 0.0f);
        std::fill(track_right.begin(), track_right.begin() + static_cast<std::ptrdiff_t>(frames), 0.0f);
        // A silent source (+0 throughout) changes nothing: the input starts at +0 and a sum is −0 only when
        // both its terms are, so the input is never −0 and adding +0 leaves it as it is.
        bool gathered = false;
        for (std::uint32_t source = 0; source < kSourceCount; ++source) {
            const dsp::StereoFrame* run = runs[source];
            if (route_of[source] != static_cast<std::int32_t>(i) || run == nullptr) {
                continue;
            }
            gathered = true;
            for (std::size_t f = 0; f < frames; ++f) {
                track_left[f] += run[f].left;
                track_right[f] += run[f].right;
            }
        }
        if (track.effects.count() == 0 &&
            (!gathered || (is_silent(track_left.data(), frames) && is_silent(track_right.data(), frames)))) {
            // Silence through a strip of finite settings stays (signed) zero, which adds nothing to the sum
            // and raises no peak; only the glides move on.
            dsp::advance(track.gain, frames);
            dsp::advance(track.mute_solo, frames);
            dsp::advance(track.pan, frames);
            continue;
        }
        if (track.gain.settled() && track.mute_solo.settled() && track.pan.settled()) {
            // Settled, every frame's strip is the same: ticked once, used for the whole block.
            const Strip strip = Strip::tick(track);
            for (std::size_t f = 0; f < frames; ++f) {
                track_left[f] = strip.left(track_left[f]);
                track_right[f] = strip.right(track_right[f]);
            }
        } else {
            for (std::size_t f = 0; f < frames; ++f) {
                const Strip strip = Strip::tick(track);
                track_left[f] = strip.left(track_left[f]);
                track_right[f] = strip.right(track_right[f]);
            }
        }
        if (track.effects.count() > 0) {
            track.effects.process_block(track_left.data(), track_right.data(), frames);
        }
        track.block_peak_ = raised_peak(raised_peak(track.block_peak_, track_left.data(), frames),
                                        track_right.data(), frames);
        for (std::size_t f = 0; f < frames; ++f) {
            left[f] += track_left[f];
            right[f] += track_right[f];
        }
    }
}

void MixerGraph::clear_inputs() noexcept {
    for (dsp::StereoFrame& in : live_->inputs) {
        in = {};
    }
}

}  // namespace velmo::mixer
