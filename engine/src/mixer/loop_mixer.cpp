#include "mixer/loop_mixer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>
#include <variant>

namespace velmo::mixer {

namespace {

template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// An offline render drains the queue before it starts; 4,096 waiting commands take 64 pick-ups, and the
// rest of the budget covers pick-ups that find the next command still being written by a control thread. The
// wait is bounded so that a control thread posting without pause cannot hold the render up for ever.
constexpr int kOfflineDrainAttempts = 4096;

}  // namespace

Mixer::Mixer(float sample_rate)
    : sample_rate_(sample_rate),
      clip_grid_(sample_rate, kDefaultTempo),
      channels_(new std::array<LoopChannel, kLoopChannels>{LoopChannel(sample_rate), LoopChannel(sample_rate),
                                                           LoopChannel(sample_rate),
                                                           LoopChannel(sample_rate)}),
      retired_(std::make_unique<RetireList>()),
      shared_(std::make_shared<SharedControl>(sample_rate)) {
    retired_->reserve(kRetireCapacity);
    for (LoopChannel& channel : *channels_) {
        channel.retire_to(retired_.get());
    }
    clip_grid_.retire_to(retired_.get());
}

LoopChannel& Mixer::channel(std::size_t index) {
    if (index >= channels_->size()) {
        throw std::out_of_range("loop channel out of range");
    }
    return (*channels_)[index];
}

const LoopChannel& Mixer::channel(std::size_t index) const {
    if (index >= channels_->size()) {
        throw std::out_of_range("loop channel out of range");
    }
    return (*channels_)[index];
}

LoopChannel* Mixer::channel_or_null(std::uint64_t channel) noexcept {
    return channel < channels_->size() ? &(*channels_)[static_cast<std::size_t>(channel)] : nullptr;
}

void Mixer::retire(StereoSampleBuffer&& buffer) noexcept {
    retired_->push_back(RetiredLoopState{std::move(buffer), nullptr});
}

void Mixer::retire(std::unique_ptr<EffectParcel>&& parcel) noexcept {
    if (!parcel) {
        return;
    }
    retired_->push_back(RetiredLoopState{std::nullopt, std::move(parcel)});
}

// ---- render side ----

std::size_t Mixer::pick_up_and_apply() noexcept {
    std::size_t taken = 0;
    // Every frame asks: with nothing waiting it costs a load of the queue's two positions.
    if (shared_->has_pending_commands()) {
        MixerCommand command;
        while (taken < kPickUpLimit && shared_->take_command(command)) {
            apply_command(std::move(command));
            ++applied_;
            ++taken;
        }
    }
    shared_->hand_over_retired(*retired_);
    return taken;
}

void Mixer::apply_pending_commands() noexcept {
    pick_up_and_apply();
}

double Mixer::quantized_target(std::uint8_t quantization) const {
    return clip_grid_.quantized_target(quantization);
}

void Mixer::write_rested() noexcept {
    for (LoopChannel& channel : *channels_) {
        channel.write_rested();
    }
}

void Mixer::apply_command(MixerCommand&& command) noexcept {
    // A channel's rested frames take their values from its glides as they stood when it began to rest, and
    // they are silence only while nothing has changed its targets, its chain or its playing since.
    write_rested();
    // A command that was accepted against the published beat but arrives after the transport passed it
    // still happens, at once, rather than being dropped after the caller was told it would happen.
    mute_solo_stale_ = true;
    const auto not_before_now = [this](double beat) {
        return std::isfinite(beat) ? std::fmax(beat, clip_grid_.transport_beat()) : beat;
    };
    std::visit(
        Overloaded{
            [](std::monostate&) {},
            [&](Load& c) { do_load(c.channel, std::move(c.buffer)); },
            [&](SetPlaying& c) {
                detach(c.channel);
                if (LoopChannel* channel = channel_or_null(c.channel)) {
                    channel->set_playing(c.playing);
                }
            },
            [&](SetGain& c) {
                if (LoopChannel* channel = channel_or_null(c.channel)) {
                    channel->set_gain(c.gain);
                }
            },
            [&](SetMuted& c) {
                if (LoopChannel* channel = channel_or_null(c.channel)) {
                    channel->set_muted(c.muted);
                }
            },
            [&](SetSoloed& c) {
                if (LoopChannel* channel = channel_or_null(c.channel)) {
                    channel->set_soloed(c.soloed);
                }
            },
            [&](SetLoopStart& c) {
                detach(c.channel);
                if (LoopChannel* channel = channel_or_null(c.channel)) {
                    channel->set_loop_start(c.start);
                }
            },
            [&](SetLoopEnd& c) {
                detach(c.channel);
                if (LoopChannel* channel = channel_or_null(c.channel)) {
                    channel->set_loop_end(c.end);
                }
            },
            [&](SetSpeed& c) {
                detach(c.channel);
                if (LoopChannel* channel = channel_or_null(c.channel)) {
                    channel->set_speed(c.speed);
                }
            },
            [&](SetSourceBpm& c) {
                detach(c.channel);
                if (LoopChannel* channel = channel_or_null(c.channel)) {
                    channel->set_source_bpm(c.bpm);
                }
            },
            [&](SetPitchMode& c) {
                detach(c.channel);
                if (LoopChannel* channel = channel_or_null(c.channel)) {
                    channel->set_pitch_mode(c.mode);
                }
            },
            [&](Restart& c) {
                detach(c.channel);
                if (LoopChannel* channel = channel_or_null(c.channel)) {
                    channel->restart();
                }
            },
            [&](SetPosition& c) {
                detach(c.channel);
                if (LoopChannel* channel = channel_or_null(c.channel)) {
                    channel->set_position(c.position);
                }
            },
            [&](QueueSwap& c) { do_queue_swap(c.channel, std::move(c.buffer), c.swap_points); },
            [&](CancelQueuedSwap& c) {
                detach(c.channel);
                if (LoopChannel* channel = channel_or_null(c.channel)) {
                    channel->cancel_queued_swap();
                }
            },
            [&](SetBpm& c) { do_set_bpm(c.bpm); },
            [&](ClipLoad& c) { clip_grid_.load(c.track, c.row, std::move(c.buffer), c.bpm); },
            [&](ClipUnload& c) { clip_grid_.unload(c.track, c.row); },
            [&](ClipClear&) { clip_grid_.clear(channels()); },
            [&](ClipLaunch& c) { clip_grid_.launch_quantized(c.track, c.row, c.quantization); },
            [&](ClipLaunchAt& c) { clip_grid_.launch_at(c.track, c.row, not_before_now(c.beat)); },
            [&](ClipLaunchScene& c) { clip_grid_.launch_scene_quantized(c.row, c.quantization); },
            [&](ClipLaunchSceneAt& c) { clip_grid_.launch_scene_at(c.row, not_before_now(c.beat)); },
            [&](ClipStop& c) { clip_grid_.stop_quantized(c.track, c.quantization); },
            [&](ClipStopAt& c) { clip_grid_.stop_at(c.track, not_before_now(c.beat)); },
            [&](ClipCancel& c) { clip_grid_.cancel(c.track); },
            [&](ClipCancelAll&) { clip_grid_.cancel_all(); },
            [&](ClipSetDefaultQuantization& c) { clip_grid_.set_default_quantization(c.quantization); },
            [&](ClipSetTrim& c) {
                clip_grid_.set_trim(c.track, c.row, c.quantization, channels(), c.start, c.end);
            },
            [&](TransportStart&) { clip_grid_.transport_start(channels()); },
            [&](TransportStop&) { clip_grid_.transport_stop(channels()); },
            [&](TransportSeek& c) { clip_grid_.transport_seek(channels(), c.beat); },
            [&](TransportReset&) { clip_grid_.transport_reset(channels()); },
            [&](EffectAdd& c) {
                if (LoopChannel* channel = channel_or_null(c.channel); channel != nullptr && c.parcel) {
                    channel->add_effect(*c.parcel, tempo_);
                }
                retire(std::move(c.parcel));
            },
            [&](EffectRemove& c) {
                if (LoopChannel* channel = channel_or_null(c.channel)) {
                    channel->remove_effect(static_cast<std::size_t>(c.slot), c.parcel.get());
                }
                retire(std::move(c.parcel));
            },
            [&](EffectMove& c) {
                if (LoopChannel* channel = channel_or_null(c.channel)) {
                    channel->move_effect(static_cast<std::size_t>(c.from), static_cast<std::size_t>(c.to));
                }
            },
            [&](EffectClear& c) {
                if (LoopChannel* channel = channel_or_null(c.channel)) {
                    channel->clear_effects(c.parcel.get());
                }
                retire(std::move(c.parcel));
            },
            [&](EffectSetParam& c) {
                if (LoopChannel* channel = channel_or_null(c.channel)) {
                    channel->set_effect_param(static_cast<std::size_t>(c.slot), c.param, c.value);
                }
            },
        },
        command);
}

void Mixer::before_frame() noexcept {
    apply_pending_commands();
    clip_grid_.before_tick(channels());
    // Mute and solo change only through commands, so the targets are set again only after one was applied.
    if (!mute_solo_stale_) {
        return;
    }
    mute_solo_stale_ = false;
    // Setting the targets may start glides; the frames rested through so far keep the values from before.
    write_rested();
    bool any_solo = false;
    for (const LoopChannel& channel : *channels_) {
        any_solo = any_solo || channel.soloed();
    }
    for (LoopChannel& channel : *channels_) {
        // A soloed channel plays even when muted; with nothing soloed, mute decides.
        channel.set_mute_solo_target(any_solo ? channel.soloed() : !channel.muted());
    }
}

dsp::StereoFrame Mixer::tick(float sample_rate) noexcept {
    before_frame();
    dsp::StereoFrame sum{};
    for (LoopChannel& channel : *channels_) {
        const dsp::StereoFrame frame = channel.tick(sample_rate);
        sum.left += frame.left;
        sum.right += frame.right;
    }
    clip_grid_.advance_transport();
    return sum;
}

void Mixer::stage_frame(std::size_t index, float sample_rate) noexcept {
    before_frame();
    for (LoopChannel& channel : *channels_) {
        channel.write_rested();
        channel.stage_frame(index, sample_rate);
    }
    clip_grid_.advance_transport();
}

void Mixer::stage_run(std::size_t first, std::size_t frames, float sample_rate, bool rest_silent) noexcept {
    for (std::size_t done = 0; done < frames;) {
        before_frame();
        // The frames after this one that have nothing to pick up or launch play on as one run; a command
        // that arrives while it plays waits for the next run, as it would for the next block.
        const std::size_t run =
            clip_grid_.idle_until_changed() && !shared_->has_pending_commands() ? frames - done : 1;
        for (LoopChannel& channel : *channels_) {
            if (rest_silent) {
                channel.stage_block_or_rest(first + done, run, sample_rate);
            } else {
                channel.stage_block(first + done, run, sample_rate);
            }
        }
        clip_grid_.advance_transport(run);
        done += run;
    }
}

bool Mixer::finish_block(std::size_t frames, dsp::StereoFrame* out) noexcept {
    auto& channels = *channels_;
    // Every channel's frames, through its effects and times its factors, are signed zeros, and a sum of them
    // from +0 is +0 (it is −0 only when both its terms are): the block is silent without being summed.
    if (std::all_of(channels.begin(), channels.end(),
                    [frames](const LoopChannel& channel) { return channel.rested_through(frames); })) {
        for (LoopChannel& channel : channels) {
            channel.end_rested_block();
        }
        return false;
    }
    std::fill(out, out + frames, dsp::StereoFrame{});
    // In fours, so that the channels' chains can run alike effects side by side; the sums keep channel
    // order.
    static_assert(kLoopChannels % 4 == 0);
    for (std::size_t channel = 0; channel < kLoopChannels; channel += 4) {
        LoopChannel::finish_block_quad(
            {&channels[channel], &channels[channel + 1], &channels[channel + 2], &channels[channel + 3]},
            frames, out);
    }
    return true;
}

void Mixer::publish_state() noexcept {
    constexpr auto relaxed = std::memory_order_relaxed;
    shared_->begin_publish();
    PublishedState& state = shared_->published();
    for (std::size_t i = 0; i < channels_->size(); ++i) {
        const LoopChannel& channel = (*channels_)[i];
        state.position[i].store(channel.position_fraction(), relaxed);
        const std::optional<float> source =
            channel.buffer() ? channel.buffer()->source_bpm() : std::optional<float>();
        state.source_bpm[i].store(source.value_or(0.0f), relaxed);
        state.pitch_mode[i].store(channel.pitch_mode(), relaxed);
        state.swaps_completed[i].store(channel.swaps_completed(), relaxed);
    }
    state.default_quantization.store(clip_grid_.default_quantization(), relaxed);
    state.transport_beat.store(clip_grid_.transport_beat(), relaxed);
    for (std::uint64_t track = 0; track < kTracks; ++track) {
        state.active_playhead[track].store(clip_grid_.active_playhead(track, channels()).value_or(-1.0),
                                           relaxed);
    }
    // Only this thread writes the snapshot, so what it holds of the grid's slots and tracks is still what
    // was last stored: unchanged, it is left alone rather than read from the grid and written again.
    const std::uint64_t layout = clip_grid_.layout_generation();
    if (published_layout_ != layout) {
        published_layout_ = layout;
        publish_grid_layout(state);
    }
    state.commands_applied.store(applied_, relaxed);
    shared_->end_publish();
}

void Mixer::publish_grid_layout(PublishedState& state) noexcept {
    constexpr auto relaxed = std::memory_order_relaxed;
    for (std::uint64_t track = 0; track < kTracks; ++track) {
        state.active_row[track].store(clip_grid_.active_row(track), relaxed);
        state.queued_row[track].store(clip_grid_.queued_row(track), relaxed);
        state.stop_pending[track].store(clip_grid_.stop_pending(track), relaxed);
        state.scheduled_beat[track].store(clip_grid_.scheduled_beat(track), relaxed);
        for (std::uint64_t row = 0; row < kRows; ++row) {
            const std::size_t i = static_cast<std::size_t>(track * kRows + row);
            const std::optional<ClipSlot>& slot = clip_grid_.slot(track, row);
            state.slot_state[i].store(clip_grid_.slot_state(track, row), relaxed);
            state.trim_start[i].store(slot ? slot->trim_start : -1.0, relaxed);
            state.trim_end[i].store(slot ? slot->trim_end : -1.0, relaxed);
        }
    }
}

std::optional<float> Mixer::render_channel_offline(std::uint64_t channel, std::uint64_t frames,
                                                   std::uint64_t warm_up, const OfflineSink& sink,
                                                   std::optional<std::size_t> threads) {
    for (int attempt = 0; shared_->has_pending_commands() && attempt < kOfflineDrainAttempts; ++attempt) {
        if (pick_up_and_apply() == 0) {
            std::this_thread::yield();
        }
    }
    publish_state();
    LoopChannel* target = channel_or_null(channel);
    if (target == nullptr || !target->buffer() || target->buffer()->frame_count() == 0 ||
        frames > std::numeric_limits<std::size_t>::max() / 2) {
        return std::nullopt;
    }
    target->prepare_offline();
    // The channel now plays at full level whatever its mute says: the next live frame sets its target again.
    mute_solo_stale_ = true;
    const std::size_t thread_count =
        threads.value_or(offline_thread_count(offline_stage_count(target->effects())));
    if (!render_offline(*target, sample_rate_, warm_up, frames, thread_count, sink)) {
        return std::nullopt;
    }
    return sample_rate_;
}

std::optional<float> Mixer::render_channel_to_interleaved(std::uint64_t channel, std::uint64_t frames,
                                                          std::uint64_t warm_up, std::vector<float>& out,
                                                          std::optional<std::size_t> threads) {
    // Cleared on the first chunk, so a refused channel leaves out as it was.
    bool cleared = false;
    const auto clear_once = [&] {
        if (!cleared) {
            out.clear();
            out.reserve(static_cast<std::size_t>(frames) * 2);
            cleared = true;
        }
    };
    const std::optional<float> rate = render_channel_offline(
        channel, frames, warm_up,
        [&](std::span<const float> samples) {
            clear_once();
            out.insert(out.end(), samples.begin(), samples.end());
            return true;
        },
        threads);
    if (rate) {
        clear_once();
    }
    return rate;
}

// ---- command cases ----

void Mixer::do_load(std::uint64_t channel, StereoSampleBuffer&& buffer) noexcept {
    detach(channel);
    LoopChannel* target = channel_or_null(channel);
    if (target == nullptr) {
        retire(std::move(buffer));
        return;
    }
    target->replace_buffer(std::move(buffer), *retired_);
}

void Mixer::do_queue_swap(std::uint64_t channel, StereoSampleBuffer&& buffer,
                          std::uint32_t swap_points) noexcept {
    detach(channel);
    LoopChannel* target = channel_or_null(channel);
    if (target == nullptr) {
        retire(std::move(buffer));
        return;
    }
    target->queue_swap(std::move(buffer), swap_points);
}

void Mixer::do_set_bpm(float bpm) noexcept {
    // A tempo that is not finite and positive would stall or reverse the beat clock and silence the delays'
    // timing: refused, nothing changes.
    if (!(std::isfinite(bpm) && bpm > 0.0f)) {
        return;
    }
    tempo_ = bpm;
    clip_grid_.set_bpm(bpm);
    for (LoopChannel& channel : *channels_) {
        channel.set_tempo(bpm);
        channel.set_effects_bpm(bpm);
    }
}

// ---- direct readers ----

std::size_t Mixer::effect_count(std::uint64_t channel) const {
    return channel < channels_->size() ? (*channels_)[static_cast<std::size_t>(channel)].effect_count() : 0;
}

std::optional<std::uint32_t> Mixer::effect_type_at(std::uint64_t channel, std::uint64_t slot) const {
    if (channel >= channels_->size()) {
        return std::nullopt;
    }
    return (*channels_)[static_cast<std::size_t>(channel)].effect_type_at(static_cast<std::size_t>(slot));
}

std::uint32_t Mixer::swaps_completed(std::uint64_t channel) const {
    return channel < channels_->size() ? (*channels_)[static_cast<std::size_t>(channel)].swaps_completed()
                                       : 0;
}

std::uint32_t Mixer::clip_slot_state(std::uint64_t track, std::uint64_t row) const {
    return clip_grid_.slot_state(track, row);
}

std::int32_t Mixer::clip_queued_row(std::uint64_t track) const {
    return clip_grid_.queued_row(track);
}

double Mixer::clip_trim_start(std::uint64_t track, std::uint64_t row) const {
    if (track >= kTracks || row >= kRows) {
        return -1.0;
    }
    const std::optional<ClipSlot>& slot = clip_grid_.slot(track, row);
    return slot ? slot->trim_start : -1.0;
}

double Mixer::clip_trim_end(std::uint64_t track, std::uint64_t row) const {
    if (track >= kTracks || row >= kRows) {
        return -1.0;
    }
    const std::optional<ClipSlot>& slot = clip_grid_.slot(track, row);
    return slot ? slot->trim_end : -1.0;
}

double Mixer::clip_active_playhead(std::uint64_t track) const {
    return clip_grid_.active_playhead(track, {channels_->data(), channels_->size()}).value_or(-1.0);
}

}  // namespace velmo::mixer
