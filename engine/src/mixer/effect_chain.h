#pragma once

// The engine's effect slot and effect chain. A slot holds one effect kernel by value, chosen by a numeric
// effect id, and gives every kernel the same handle: create with defaults, set parameters by index, reset,
// follow the tempo, run a stereo frame. The ids and parameter indices are part of the C interface and the
// command queue, so they never change meaning.
//
// Ids, parameter indices, the kernels and their starting settings come from the effect catalogue
// (effects/effect_catalogue.h); id 5, the master bus's soft clipper, names no slot effect.
//
// Real-time handover: creating a slot allocates (delay and reverb lines), so slots are built on the control
// side. A chain that the render thread owns receives them through try_append and adopt_storage and gives
// removed ones back through take and take_all, so nothing is allocated or freed on the render thread.
//
// A switched-off effect costs nothing: while a low-pass stands open at 20 kHz without resonance, or a tube
// saturation, delay or spring reverb stands at a mix of 0, each with its glides settled there, the slot
// passes its input on untouched without running the kernel (a slot on its own also turns a sample that is
// not finite into silence, as every kernel does; within a chain, switched-off slots are exactly no chain at
// all; a chain whose slots all passed their input on in the last block rests, and skips its blocks without
// asking the slots again until a setting or slot changes through the chain). When the effect is turned on
// again, the kernel's signal memory is cleared first, so it starts from silence, and its settings glide up as
// they would from any other value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "dsp/stereo_frame.h"
#include "effects/effect_catalogue.h"

namespace velmo::mixer {

// On cache lines of its own: an offline render runs neighbouring slots of a chain on different threads
// (stage_pipeline.h), and a slot notes every block whether it passes its input on, which would otherwise
// take the line it shares with its neighbour's kernel away from that neighbour's thread each time.
class alignas(64) ChannelEffect {
public:
    using Kernel = effects::SlotKernel;

    // The effect for an id with its starting settings, or none for an id that names no effect (5, or 10 and
    // above) and for a sample rate that is not finite or too low for the tilt filter's range
    // (0.45 × rate < 20 Hz). bpm is the delay's tempo. Thread: control (allocates the kernel's lines).
    static std::optional<ChannelEffect> from_id(std::uint32_t id, float sample_rate, float bpm);

    ChannelEffect(ChannelEffect&&) noexcept = default;
    ChannelEffect& operator=(ChannelEffect&&) noexcept = default;
    ChannelEffect(const ChannelEffect&) = delete;
    ChannelEffect& operator=(const ChannelEffect&) = delete;

    // One setting by index, clamped into its range; an index the kernel does not have is ignored. A NaN
    // leaves a setting as it was (for the delay's timing index and ping-pong switch it means 0 and off).
    // Thread: any control thread, while the render thread processes (each setting is one atomic word).
    void set_param(std::uint32_t param, float value) noexcept;

    // Clears the kernel's signal memory (lines, filter, detector and oversampler states) so it restarts from
    // silence; settings and smoothers stay. Thread: render (or while nothing processes). Real-time safe.
    void reset() noexcept;

    // The delay takes the tempo (its time glides to it); every other kind ignores it.
    // Thread: any (the delay's tempo is one atomic word).
    void set_bpm(float bpm) noexcept;

    std::uint32_t effect_id() const noexcept { return id_; }

    // True while the kernel stands at its switched-off settings with its glides settled there (see the
    // top of this file), so that the slot passes its input on untouched. Thread: render.
    bool neutral() const noexcept;

    // True while process_block would hand the block to the kernel and change nothing of the slot's own
    // (it neither passes its input on nor wakes from doing so): the kernel alone then makes the block.
    // Thread: render.
    bool runs_kernel_alone() const noexcept { return !passing_ && !neutral(); }

    // One frame through the kernel. Thread: render. Real-time safe.
    dsp::StereoFrame process_stereo(float left, float right) noexcept;
    // A block in place through the kernel, the kind decided once for the block: the same samples as
    // process_stereo frame by frame while the settings stay put. Thread: render. Real-time safe.
    void process_block(float* left, float* right, std::size_t frames) noexcept;
    // process_block of two slots over blocks of the same length, each giving what it gives alone; two
    // tube saturations run their oversampling side by side, two low-pass filters their four sides. Thread:
    // render. Real-time safe.
    static void process_block_pair(ChannelEffect& a, float* a_left, float* a_right, ChannelEffect& b,
                                   float* b_left, float* b_right, std::size_t frames) noexcept;

    // The kernel itself, for owners and tests that need its own getters.
    const Kernel& kernel() const noexcept { return kernel_; }
    Kernel& kernel() noexcept { return kernel_; }

private:
    ChannelEffect(std::uint32_t id, Kernel&& kernel) noexcept : id_(id), kernel_(std::move(kernel)) {}

    // Decided before each block or frame: true while the slot passes its input on; on the way out of that
    // rest the kernel is cleared before it runs again.
    bool passes_through() noexcept;
    // The settings alone (not the glides) at the switched-off values.
    bool set_neutral() const noexcept;
    // process_block's kernel step, after passes_through said no.
    void run_block(float* left, float* right, std::size_t frames) noexcept;
    // process_block within a chain, where a slot that passes its input on leaves the block untouched: a
    // chain of switched-off slots is then exactly no chain at all. Alone, a slot also makes what it passes
    // finite (finish_passing), as every kernel makes its own output.
    void step(float* left, float* right, std::size_t frames) noexcept;
    static void step_pair(ChannelEffect& a, bool a_passes, float* a_left, float* a_right, ChannelEffect& b,
                          bool b_passes, float* b_left, float* b_right, std::size_t frames) noexcept;
    static void step_quad(const std::array<ChannelEffect*, 4>& effects, const std::array<float*, 8>& samples,
                          std::size_t frames) noexcept;
    void finish_passing(float* left, float* right, std::size_t frames) const noexcept;
    friend class EffectChain;

    std::uint32_t id_;
    Kernel kernel_;
    // Set while the slot passes its input on.
    bool passing_ = false;
};

// What add reports: whether an effect was appended and, if so, its slot.
struct AddResult {
    bool added = false;
    std::size_t slot = 0;
};

// An ordered list of slots; each slot's output feeds the next. The chain owns its effects.
class EffectChain {
public:
    using Storage = std::vector<ChannelEffect>;

    EffectChain() = default;
    EffectChain(EffectChain&&) noexcept = default;
    EffectChain& operator=(EffectChain&&) noexcept = default;

    // from_id, then appended: (true, its slot) or (false, 0) with the chain unchanged.
    // Thread: control, or an owner that may allocate (builds the kernel and may grow the list).
    AddResult add(std::uint32_t id, float sample_rate, float bpm);
    // Appends an effect built elsewhere and returns its slot; may grow the list. Thread: an owner that may
    // allocate.
    std::size_t append(ChannelEffect effect);
    // Removes and releases the effect at slot; later effects move down. False for a slot out of range.
    // Thread: an owner that may free.
    bool remove(std::size_t slot);
    // Releases every effect. Thread: an owner that may free.
    void clear() noexcept;

    // Takes the effect at from out and inserts it at min(to, count − 1), the others keeping their order.
    // False and nothing changes when from is out of range. Thread: the owner's. Real-time safe.
    bool move_effect(std::size_t from, std::size_t to) noexcept;
    // Thread: render (or while nothing processes). Real-time safe.
    void reset() noexcept;
    // Thread: any (see ChannelEffect::set_bpm).
    void set_bpm(float bpm) noexcept;
    // Ignored for a slot out of range. A slot in a chain takes its settings here (not through at()), so that
    // a resting chain wakes for them. Thread: render, or while nothing processes.
    void set_param(std::size_t slot, std::uint32_t param, float value) noexcept;
    // The pair through every effect in slot order. Thread: render. Real-time safe.
    dsp::StereoFrame process_stereo(float left, float right) noexcept;
    // A block in place through every effect in slot order, each effect taking the whole block before the
    // next. Thread: render. Real-time safe.
    void process_block(float* left, float* right, std::size_t frames) noexcept;
    // process_block of two chains over blocks of the same length, each giving what it gives alone: slot by
    // slot, so that effects of a kind that runs two at once (the tube saturation) meet at the same slot.
    // Thread: render. Real-time safe.
    static void process_block_pair(EffectChain& a, float* a_left, float* a_right, EffectChain& b,
                                   float* b_left, float* b_right, std::size_t frames) noexcept;
    // process_block of four chains over blocks of the same length (samples: each one's left, then right),
    // each giving what it gives alone: slot by slot while all four have the slot, where four low-pass
    // filters run their eight sides at once, four delays their eight feedback filters and four spring
    // reverbs their eight damping loops, and otherwise as two pairs. Thread: render. Real-time safe.
    static void process_block_quad(const std::array<EffectChain*, 4>& chains,
                                   const std::array<float*, 8>& samples, std::size_t frames) noexcept;

    std::size_t count() const noexcept { return effects_.size(); }
    // True while the chain rests (see resting_): its next block leaves the samples as they are.
    bool resting() const noexcept { return resting_; }
    // The id of the effect at slot; none out of range.
    std::optional<std::uint32_t> effect_type_at(std::size_t slot) const noexcept;
    // The effect at slot, or nullptr out of range.
    ChannelEffect* at(std::size_t slot) noexcept {
        return slot < effects_.size() ? &effects_[slot] : nullptr;
    }
    const ChannelEffect* at(std::size_t slot) const noexcept {
        return slot < effects_.size() ? &effects_[slot] : nullptr;
    }

    // Handover without allocating or freeing, for a chain the render thread owns.
    //
    // Appends `effect` when the list has room and returns true (effect is then moved-from); returns false and
    // leaves `effect` untouched when the list is full. Thread: render. Real-time safe.
    bool try_append(ChannelEffect& effect) noexcept;
    // Moves the effects into `spare` (empty, with room for at least count() + headroom effects, built on the
    // control side) and gives the old, now empty list back through `spare` for the control side to free.
    // False and nothing changes when spare is not empty or too small. Thread: render. Real-time safe.
    bool adopt_storage(Storage& spare) noexcept;
    // Removes the effect at slot and hands it back instead of releasing it; none for a slot out of range.
    // Thread: render. Real-time safe.
    std::optional<ChannelEffect> take(std::size_t slot) noexcept;
    // Hands back the whole list with its effects; the chain is left empty without storage.
    // Thread: render. Real-time safe.
    Storage take_all() noexcept;
    std::size_t capacity() const noexcept { return effects_.capacity(); }
    // Thread: an owner that may allocate.
    void reserve(std::size_t slots) { effects_.reserve(slots); }

private:
    // After a block: the chain rests while every slot passes its input on.
    void note_rest() noexcept;

    Storage effects_;
    // Set after a block in which every slot passed its input on; anything that changes a slot or a setting
    // through the chain clears it, so a resting chain's block is exactly its slots' pass-through.
    bool resting_ = false;
};

}  // namespace velmo::mixer
