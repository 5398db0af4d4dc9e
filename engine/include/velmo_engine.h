/*
 * The native engine's C interface. One opaque engine per handle: create it with velmo_engine_new, pass it
 * first to every other entry point, free it with velmo_engine_free. Entry points never fail loudly: a null
 * handle, an index out of range or a refused value returns the neutral default (false, -1, 0, NaN, NULL or
 * the parameter's default).
 *
 * Threads: velmo_engine_render runs on the audio thread; every other entry point may run on control threads
 * at the same time, except where a comment says it must not overlap a render of the same handle.
 */
#ifndef VELMO_ENGINE_H
#define VELMO_ENGINE_H

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define VELMO_API __attribute__((visibility("default")))
#else
#define VELMO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EngineHandle EngineHandle;

/* One trigger of an instrument channel within the last rendered block. */
typedef struct VelmoMidiEvent {
    uint32_t channel;      /* instrument channel 0-4 */
    float velocity;        /* trigger velocity */
    uint32_t frame_offset; /* frame within the block; 0 for manual triggers */
} VelmoMidiEvent;

/* The record crosses the interface as exactly 12 bytes: channel at 0, velocity at 4, frame offset at 8. */
#ifdef __cplusplus
static_assert(sizeof(VelmoMidiEvent) == 12, "VelmoMidiEvent must be 12 bytes");
#else
_Static_assert(sizeof(VelmoMidiEvent) == 12, "VelmoMidiEvent must be 12 bytes");
#endif

typedef void (*VelmoErrorCallback)(void* context, const char* message);

/* Lifecycle and failure reporting. */
VELMO_API EngineHandle* velmo_engine_new(float sample_rate);
VELMO_API void velmo_engine_free(EngineHandle* handle);
VELMO_API const char* velmo_engine_get_error_message(const EngineHandle* handle);
VELMO_API bool velmo_engine_has_error(const EngineHandle* handle);
VELMO_API void velmo_engine_set_error_callback(EngineHandle* handle, void* context,
                                               VelmoErrorCallback callback);

/* Block render: `frames` interleaved stereo frames into `out` (frames * 2 floats). Audio thread. */
VELMO_API void velmo_engine_render(EngineHandle* handle, float* out, uint32_t frames);

/*
 * Threads. Every other call may run on any control thread while a block renders, and no call ever makes a
 * block wait or renders it silent. Calls that change what a block walks (instruments, corners, steps, routes,
 * sampler racks, the recorder, the mixer graph, the global effects' order) hand the change to the render
 * thread, which takes it at the start of the next block (or before a frame of the block in progress); they
 * answer at once, and readers see the caller's own change at once. What the block itself changes (positions,
 * peaks, a pattern that starts on its beat, a recording that ends its pass) is read as of the end of the last
 * rendered block. When too many changes already wait for the render thread, a call is refused: it returns
 * its failure value and changes nothing.
 */

/* Transport, tempo and host time. */
VELMO_API void velmo_engine_sequencer_start(EngineHandle* handle);
VELMO_API void velmo_engine_sequencer_start_at_host_time(EngineHandle* handle, uint64_t host_time,
                                                         double beat);
VELMO_API void velmo_engine_sequencer_stop(EngineHandle* handle);
VELMO_API void velmo_engine_sequencer_reset(EngineHandle* handle);
VELMO_API double velmo_engine_sequencer_get_beat_position(const EngineHandle* handle);
VELMO_API void velmo_engine_sequencer_set_beat_position(EngineHandle* handle, double beat);
VELMO_API double velmo_engine_transport_get_beat_position(const EngineHandle* handle);
VELMO_API void velmo_engine_set_bpm(EngineHandle* handle, float bpm);
VELMO_API float velmo_engine_get_bpm(const EngineHandle* handle);
VELMO_API void velmo_engine_set_swing(EngineHandle* handle, float swing);
VELMO_API float velmo_engine_get_swing(const EngineHandle* handle);
VELMO_API void velmo_engine_set_render_host_time(EngineHandle* handle, uint64_t host_time,
                                                 double host_ticks_per_frame);
VELMO_API void velmo_engine_set_link_enabled(EngineHandle* handle, bool enabled);
VELMO_API bool velmo_engine_is_link_enabled(const EngineHandle* handle);

/* Offline render. Must not overlap a render of the same handle. */
VELMO_API float* velmo_engine_bounce_to_buffer(EngineHandle* handle, uint32_t bars, uint32_t* out_count);
VELMO_API void velmo_engine_free_buffer(float* buffer, uint32_t count);
VELMO_API bool velmo_engine_bounce_to_wav(EngineHandle* handle, uint32_t bars, const char* path);
VELMO_API bool velmo_engine_loop_render_to_wav(EngineHandle* handle, uint32_t channel, uint32_t frames,
                                               uint32_t warmup_frames, const char* path);

/* Loop channels 0-3. Positions and loop bounds are fractions 0..1 of the whole buffer. */
VELMO_API bool velmo_engine_loop_load(EngineHandle* handle, uint32_t channel, const float* samples,
                                      uint32_t frames, uint32_t channels, float sample_rate);
VELMO_API bool velmo_engine_loop_queue_swap(EngineHandle* handle, uint32_t channel, const float* samples,
                                            uint32_t frames, uint32_t channels, uint32_t quantize,
                                            float sample_rate, float source_bpm);
VELMO_API void velmo_engine_loop_cancel_queued_swap(EngineHandle* handle, uint32_t channel);
VELMO_API void velmo_engine_loop_restart(EngineHandle* handle, uint32_t channel);
VELMO_API void velmo_engine_loop_set_playing(EngineHandle* handle, uint32_t channel, bool playing);
VELMO_API void velmo_engine_loop_set_mute(EngineHandle* handle, uint32_t channel, bool muted);
VELMO_API void velmo_engine_loop_set_solo(EngineHandle* handle, uint32_t channel, bool soloed);
VELMO_API void velmo_engine_loop_set_gain(EngineHandle* handle, uint32_t channel, float gain);
VELMO_API void velmo_engine_loop_set_start(EngineHandle* handle, uint32_t channel, float start);
VELMO_API void velmo_engine_loop_set_end(EngineHandle* handle, uint32_t channel, float end);
VELMO_API void velmo_engine_loop_set_position(EngineHandle* handle, uint32_t channel, float position);
VELMO_API void velmo_engine_loop_set_speed(EngineHandle* handle, uint32_t channel, float speed);
VELMO_API void velmo_engine_loop_set_source_bpm(EngineHandle* handle, uint32_t channel, float bpm);
VELMO_API void velmo_engine_loop_set_pitch_mode(EngineHandle* handle, uint32_t channel, uint32_t mode);
VELMO_API float velmo_engine_loop_get_position(const EngineHandle* handle, uint32_t channel);
VELMO_API float velmo_engine_loop_get_source_bpm(const EngineHandle* handle, uint32_t channel);
VELMO_API uint32_t velmo_engine_loop_get_pitch_mode(const EngineHandle* handle, uint32_t channel);
VELMO_API uint32_t velmo_engine_loop_swaps_completed(const EngineHandle* handle, uint32_t channel);

/* Loop-channel effect chains; effect ids 0-9, 5 names no effect. */
VELMO_API int32_t velmo_engine_loop_effect_add(EngineHandle* handle, uint32_t channel, uint32_t effect_id);
VELMO_API bool velmo_engine_loop_effect_remove(EngineHandle* handle, uint32_t channel, uint32_t slot);
VELMO_API bool velmo_engine_loop_effect_move(EngineHandle* handle, uint32_t channel, uint32_t from,
                                             uint32_t to);
VELMO_API void velmo_engine_loop_effect_clear(EngineHandle* handle, uint32_t channel);
VELMO_API void velmo_engine_loop_effect_set_param(EngineHandle* handle, uint32_t channel, uint32_t slot,
                                                  uint32_t param, float value);
VELMO_API uint32_t velmo_engine_loop_effect_count(const EngineHandle* handle, uint32_t channel);
VELMO_API int32_t velmo_engine_loop_effect_type_at(const EngineHandle* handle, uint32_t channel,
                                                   uint32_t slot);

/* Clip grid: tracks 0-3, rows 0-7; quantization 0 = quarter beat, 1 = beat, 2 = four beats. */
VELMO_API bool velmo_engine_clip_load(EngineHandle* handle, uint32_t track, uint32_t row,
                                      const float* samples, uint32_t frames, uint32_t channels,
                                      float sample_rate, float bpm);
VELMO_API bool velmo_engine_clip_unload(EngineHandle* handle, uint32_t track, uint32_t row);
VELMO_API void velmo_engine_clip_clear(EngineHandle* handle);
VELMO_API bool velmo_engine_clip_launch(EngineHandle* handle, uint32_t track, uint32_t row,
                                        uint32_t quantization);
VELMO_API bool velmo_engine_clip_launch_at_beat(EngineHandle* handle, uint32_t track, uint32_t row,
                                                double beat);
VELMO_API bool velmo_engine_clip_launch_scene(EngineHandle* handle, uint32_t row, uint32_t quantization);
VELMO_API bool velmo_engine_clip_launch_scene_at_beat(EngineHandle* handle, uint32_t row, double beat);
VELMO_API bool velmo_engine_clip_stop(EngineHandle* handle, uint32_t track, uint32_t quantization);
VELMO_API bool velmo_engine_clip_stop_at_beat(EngineHandle* handle, uint32_t track, double beat);
VELMO_API void velmo_engine_clip_cancel(EngineHandle* handle, uint32_t track);
VELMO_API void velmo_engine_clip_cancel_all(EngineHandle* handle);
VELMO_API bool velmo_engine_clip_set_default_quantization(EngineHandle* handle, uint32_t quantization);
VELMO_API bool velmo_engine_clip_set_trim(EngineHandle* handle, uint32_t track, uint32_t row,
                                          uint32_t quantization, double start, double end);
VELMO_API uint32_t velmo_engine_clip_get_state(const EngineHandle* handle, uint32_t track, uint32_t row);
VELMO_API double velmo_engine_clip_get_trim_start(const EngineHandle* handle, uint32_t track, uint32_t row);
VELMO_API double velmo_engine_clip_get_trim_end(const EngineHandle* handle, uint32_t track, uint32_t row);
VELMO_API int32_t velmo_engine_clip_get_active_row(const EngineHandle* handle, uint32_t track);
VELMO_API int32_t velmo_engine_clip_get_queued_row(const EngineHandle* handle, uint32_t track);
VELMO_API double velmo_engine_clip_get_scheduled_beat(const EngineHandle* handle, uint32_t track);
VELMO_API double velmo_engine_clip_get_active_playhead(const EngineHandle* handle, uint32_t track);
VELMO_API bool velmo_engine_clip_is_stop_queued(const EngineHandle* handle, uint32_t track);
VELMO_API uint32_t velmo_engine_clip_get_default_quantization(const EngineHandle* handle);

/*
 * Instrument channels 0-4 (created as kick, snare, hi-hat, tom, bass; kinds 0-4 in the same order) and their
 * blend pads.
 */
VELMO_API uint32_t velmo_engine_instrument_count(void);
VELMO_API uint32_t velmo_engine_kick_param_count(void);
VELMO_API uint32_t velmo_engine_snare_param_count(void);
VELMO_API uint32_t velmo_engine_hihat_param_count(void);
VELMO_API uint32_t velmo_engine_tom_param_count(void);
VELMO_API int32_t velmo_engine_get_channel_instrument_type(const EngineHandle* handle, uint32_t channel);
/* A new instrument of the kind on its preset 0, corners reset to presets 0-3. */
VELMO_API void velmo_engine_set_channel_instrument_type(EngineHandle* handle, uint32_t channel,
                                                        uint32_t kind);
VELMO_API void velmo_engine_set_channel_param(EngineHandle* handle, uint32_t channel, uint32_t param,
                                              float value);
/* The first channel (lowest number) holding that kind; nothing when none does. */
VELMO_API void velmo_engine_set_kick_param(EngineHandle* handle, uint32_t param, float value);
VELMO_API void velmo_engine_set_snare_param(EngineHandle* handle, uint32_t param, float value);
VELMO_API void velmo_engine_set_hihat_param(EngineHandle* handle, uint32_t param, float value);
VELMO_API void velmo_engine_set_tom_param(EngineHandle* handle, uint32_t param, float value);
VELMO_API void velmo_engine_set_bass_param(EngineHandle* handle, uint32_t param, float value);
/* NaN when no channel holds that kind or the index is beyond the kind's count. */
VELMO_API float velmo_engine_get_kick_param(const EngineHandle* handle, uint32_t param);
VELMO_API float velmo_engine_get_snare_param(const EngineHandle* handle, uint32_t param);
VELMO_API float velmo_engine_get_hihat_param(const EngineHandle* handle, uint32_t param);
VELMO_API float velmo_engine_get_tom_param(const EngineHandle* handle, uint32_t param);
VELMO_API void velmo_engine_set_channel_tuning(EngineHandle* handle, uint32_t channel, float value);
VELMO_API float velmo_engine_get_channel_tuning(const EngineHandle* handle, uint32_t channel);
/* Presets 0-3 on the first bass channel. */
VELMO_API void velmo_engine_load_bass_preset(EngineHandle* handle, uint32_t preset);
VELMO_API void velmo_engine_set_instrument_gain(EngineHandle* handle, uint32_t channel, float gain);
VELMO_API float velmo_engine_get_instrument_gain(const EngineHandle* handle, uint32_t channel);
VELMO_API void velmo_engine_set_instrument_pan(EngineHandle* handle, uint32_t channel, float pan);
VELMO_API float velmo_engine_get_instrument_pan(const EngineHandle* handle, uint32_t channel);
VELMO_API void velmo_engine_set_instrument_mute(EngineHandle* handle, uint32_t channel, bool muted);
VELMO_API bool velmo_engine_get_instrument_mute(const EngineHandle* handle, uint32_t channel);
VELMO_API void velmo_engine_set_instrument_solo(EngineHandle* handle, uint32_t channel, bool soloed);
VELMO_API bool velmo_engine_get_instrument_solo(const EngineHandle* handle, uint32_t channel);
/* Manual triggers land at frame 0 of the next block; two before a block merge into one (the later velocity).
 */
VELMO_API void velmo_engine_trigger_channel(EngineHandle* handle, uint32_t channel);
VELMO_API void velmo_engine_trigger_instrument(EngineHandle* handle, uint32_t channel);
VELMO_API void velmo_engine_trigger_channel_with_velocity(EngineHandle* handle, uint32_t channel,
                                                          float velocity);
VELMO_API void velmo_engine_trigger_instrument_with_velocity(EngineHandle* handle, uint32_t channel,
                                                             float velocity);
VELMO_API void velmo_engine_trigger_kick(EngineHandle* handle);
/* Peaks of channels 0 .. min(count, 5) - 1 since they were last read; each is read exactly once. */
VELMO_API void velmo_engine_get_channel_peaks(EngineHandle* handle, float* out, uint32_t count);
VELMO_API void velmo_engine_blend_enable(EngineHandle* handle, uint32_t channel);
VELMO_API void velmo_engine_blend_disable(EngineHandle* handle, uint32_t channel);
VELMO_API bool velmo_engine_blend_is_enabled(const EngineHandle* handle, uint32_t channel);
/* Only while blending is enabled: stores x, y (0..1) and blends the corners at once. */
VELMO_API void velmo_engine_blend_set_position(EngineHandle* handle, uint32_t channel, float x, float y);
VELMO_API float velmo_engine_blend_get_position_x(const EngineHandle* handle, uint32_t channel);
VELMO_API float velmo_engine_blend_get_position_y(const EngineHandle* handle, uint32_t channel);
VELMO_API void velmo_engine_blend_set_corner_preset(EngineHandle* handle, uint32_t channel, uint32_t corner,
                                                    uint32_t preset);
VELMO_API int32_t velmo_engine_blend_get_corner_preset(const EngineHandle* handle, uint32_t channel,
                                                       uint32_t corner);
VELMO_API void velmo_engine_blend_reset_corners(EngineHandle* handle, uint32_t channel);

/*
 * Chord synthesizer. Chords: root pitch class (mod 12), scale 1 = minor else major, degree mod 7, voicing 1-9
 * (else root position), preset 1-4 (else the default), octave clamped to 0-8, velocity to 0..1.
 */
VELMO_API uint32_t velmo_engine_poly_available_voicing_count(uint8_t root, uint32_t scale, uint32_t degree);
VELMO_API void velmo_engine_poly_trigger_chord(EngineHandle* handle, uint8_t root, uint32_t scale,
                                               uint32_t degree, uint32_t voicing, uint32_t preset,
                                               int32_t octave, float velocity);
VELMO_API void velmo_engine_poly_release(EngineHandle* handle);
VELMO_API void velmo_engine_poly_set_preset(EngineHandle* handle, uint32_t preset);
VELMO_API void velmo_engine_poly_set_param(EngineHandle* handle, uint32_t param, float value);

/*
 * Sampler racks 0-3 (mixer-graph sources 5-8), slots 0-15, pattern steps 0-15. Registration, slots, steps
 * and pattern starts and stops reach the racks from the next block on; a manual hit
 * (velmo_engine_sampler_trigger) sounds from the next block on (or from a frame of the block in progress).
 * The engine copies slot samples.
 */
VELMO_API int32_t velmo_engine_sampler_register(EngineHandle* handle);
VELMO_API int32_t velmo_engine_sampler_get_source_id(const EngineHandle* handle, uint32_t rack);
VELMO_API bool velmo_engine_sampler_set_slot_buffer(EngineHandle* handle, uint32_t rack, uint32_t slot,
                                                    const float* samples, uint32_t frames, uint32_t channels,
                                                    float sample_rate);
VELMO_API bool velmo_engine_sampler_clear_slot(EngineHandle* handle, uint32_t rack, uint32_t slot);
VELMO_API bool velmo_engine_sampler_slot_is_loaded(const EngineHandle* handle, uint32_t rack, uint32_t slot);
VELMO_API uint32_t velmo_engine_sampler_slot_frames(const EngineHandle* handle, uint32_t rack, uint32_t slot);
VELMO_API uint32_t velmo_engine_sampler_slot_channels(const EngineHandle* handle, uint32_t rack,
                                                      uint32_t slot);
VELMO_API float velmo_engine_sampler_slot_sample_rate(const EngineHandle* handle, uint32_t rack,
                                                      uint32_t slot);
VELMO_API bool velmo_engine_sampler_set_step(EngineHandle* handle, uint32_t rack, uint32_t step,
                                             uint8_t active, uint32_t slot, float velocity);
VELMO_API bool velmo_engine_sampler_get_step(const EngineHandle* handle, uint32_t rack, uint32_t step,
                                             uint8_t* out_active, int32_t* out_slot, float* out_velocity);
/* Quantization 0, 1, 2 = the next quarter beat, beat, four beats of the running transport (beat 0 when it
   is stopped). */
VELMO_API bool velmo_engine_sampler_start_pattern(EngineHandle* handle, uint32_t rack, uint32_t quantization);
VELMO_API bool velmo_engine_sampler_stop_pattern(EngineHandle* handle, uint32_t rack);
VELMO_API bool velmo_engine_sampler_cancel_pattern_start(EngineHandle* handle, uint32_t rack);
VELMO_API double velmo_engine_sampler_get_pending_start_beat(const EngineHandle* handle, uint32_t rack);
VELMO_API bool velmo_engine_sampler_is_pattern_running(const EngineHandle* handle, uint32_t rack);
VELMO_API bool velmo_engine_sampler_trigger(EngineHandle* handle, uint32_t rack, uint32_t slot,
                                            float velocity);

/* Granulator: parameters 0-11 (7 = cloud duration). */
VELMO_API bool velmo_engine_granulator_set_buffer(EngineHandle* handle, const float* samples, uint32_t count,
                                                  float sample_rate);
VELMO_API uint32_t velmo_engine_granulator_buffer_len(const EngineHandle* handle);
VELMO_API float velmo_engine_granulator_buffer_sample_rate(const EngineHandle* handle);
VELMO_API void velmo_engine_granulator_set_param(EngineHandle* handle, uint32_t param, float value);
VELMO_API float velmo_engine_granulator_get_param(const EngineHandle* handle, uint32_t param);
VELMO_API void velmo_engine_granulator_snap_params(EngineHandle* handle);
VELMO_API void velmo_engine_granulator_set_seed(EngineHandle* handle, uint32_t seed);
VELMO_API void velmo_engine_granulator_trigger(EngineHandle* handle, float velocity);
VELMO_API uint32_t velmo_engine_granulator_active_grain_count(const EngineHandle* handle);

/* Performance recorder: chords and sampler hits on a loop of ticks (96 per beat), recorded inside the blocks;
   the clip's events are read as of the end of the last rendered block. Record mode 1 = one pass, 0 = overdub.
 */
VELMO_API void velmo_engine_perf_set_record_armed(EngineHandle* handle, bool armed);
VELMO_API bool velmo_engine_perf_is_record_armed(const EngineHandle* handle);
VELMO_API void velmo_engine_perf_set_record_mode(EngineHandle* handle, uint32_t mode);
VELMO_API uint32_t velmo_engine_perf_get_record_mode(const EngineHandle* handle);
VELMO_API bool velmo_engine_perf_is_recording(const EngineHandle* handle);
VELMO_API void velmo_engine_perf_clear_clip(EngineHandle* handle);
VELMO_API uint32_t velmo_engine_perf_get_length_ticks(const EngineHandle* handle);
VELMO_API uint32_t velmo_engine_perf_get_length_steps(const EngineHandle* handle);
VELMO_API uint32_t velmo_engine_perf_get_event_count(const EngineHandle* handle);
VELMO_API bool velmo_engine_perf_get_event(const EngineHandle* handle, uint32_t index,
                                           uint32_t* out_start_tick, uint32_t* out_length_ticks,
                                           int32_t* out_root, int32_t* out_scale, int32_t* out_degree,
                                           int32_t* out_voicing, int32_t* out_preset, int32_t* out_octave,
                                           float* out_velocity);
VELMO_API uint32_t velmo_engine_perf_get_sampler_event_count(const EngineHandle* handle);
VELMO_API bool velmo_engine_perf_get_sampler_event(const EngineHandle* handle, uint32_t index,
                                                   uint32_t* out_tick, uint32_t* out_rack, uint32_t* out_slot,
                                                   float* out_velocity);

/* The trigger events of the last rendered block (at most 64), oldest first; drained events are removed.
   Events not drained before the next block are lost. */
VELMO_API uint32_t velmo_engine_drain_midi_events(EngineHandle* handle, VelmoMidiEvent* out, uint32_t max);

/*
 * Mixer graph: named tracks fed by nine sources (0 drum bus, 1 bass bus, 2 chord synthesizer, 3 granulator,
 * 4 loop mixer, 5-8 sampler racks once registered). Adding, removing, clearing and moving tracks or effects,
 * and the layout calls, reach the block at its next start.
 */
VELMO_API int32_t velmo_engine_mixer_add_track(EngineHandle* handle, const char* name);
VELMO_API int32_t velmo_engine_mixer_find_track(const EngineHandle* handle, const char* name);
VELMO_API uint32_t velmo_engine_mixer_get_track_count(const EngineHandle* handle);
/* Owned by the engine; valid until the track is renamed or removed. */
VELMO_API const char* velmo_engine_mixer_get_track_name(const EngineHandle* handle, uint32_t track);
VELMO_API bool velmo_engine_mixer_set_track_name(EngineHandle* handle, uint32_t track, const char* name);
VELMO_API void velmo_engine_mixer_set_track_gain(EngineHandle* handle, uint32_t track, float gain);
VELMO_API float velmo_engine_mixer_get_track_gain(const EngineHandle* handle, uint32_t track);
VELMO_API void velmo_engine_mixer_set_track_pan(EngineHandle* handle, uint32_t track, float pan);
VELMO_API float velmo_engine_mixer_get_track_pan(const EngineHandle* handle, uint32_t track);
VELMO_API void velmo_engine_mixer_set_track_mute(EngineHandle* handle, uint32_t track, bool muted);
VELMO_API bool velmo_engine_mixer_get_track_mute(const EngineHandle* handle, uint32_t track);
VELMO_API void velmo_engine_mixer_set_track_solo(EngineHandle* handle, uint32_t track, bool soloed);
VELMO_API bool velmo_engine_mixer_get_track_solo(const EngineHandle* handle, uint32_t track);
VELMO_API float velmo_engine_mixer_get_track_peak(EngineHandle* handle, uint32_t track);
VELMO_API bool velmo_engine_mixer_route_source(EngineHandle* handle, uint32_t source, uint32_t track);
VELMO_API bool velmo_engine_mixer_unroute_source(EngineHandle* handle, uint32_t source);
VELMO_API int32_t velmo_engine_mixer_get_source_route(const EngineHandle* handle, uint32_t source);
VELMO_API void velmo_engine_mixer_clear_layout(EngineHandle* handle);
VELMO_API void velmo_engine_mixer_reset_default_layout(EngineHandle* handle);

/* Effect chains of graph tracks; effect ids 0-9, 5 names no effect. */
VELMO_API int32_t velmo_engine_track_effect_add(EngineHandle* handle, uint32_t track, uint32_t effect_id);
VELMO_API bool velmo_engine_track_effect_remove(EngineHandle* handle, uint32_t track, uint32_t slot);
VELMO_API bool velmo_engine_track_effect_move(EngineHandle* handle, uint32_t track, uint32_t from,
                                              uint32_t to);
VELMO_API void velmo_engine_track_effect_clear(EngineHandle* handle, uint32_t track);
VELMO_API void velmo_engine_track_effect_set_param(EngineHandle* handle, uint32_t track, uint32_t slot,
                                                   uint32_t param, float value);
VELMO_API uint32_t velmo_engine_track_effect_count(const EngineHandle* handle, uint32_t track);
VELMO_API int32_t velmo_engine_track_effect_type_at(const EngineHandle* handle, uint32_t track,
                                                    uint32_t slot);

/*
 * Global effects on the master bus: 0 low-pass, 1 delay, 2 tube saturation, 3 tube compressor, 4 tilt,
 * 5 soft clipper (always last, never in the order), 6 spring reverb, 7 waveshaper, 8 feedback waveshaper,
 * 9 plate reverb. Changing the order clears the effects' processing state.
 */
VELMO_API uint32_t velmo_engine_global_effect_count(void);
VELMO_API uint32_t velmo_engine_reorderable_effect_count(void);
VELMO_API uint32_t velmo_engine_get_effect_order(const EngineHandle* handle, uint32_t* out,
                                                 uint32_t capacity);
VELMO_API bool velmo_engine_set_effect_order(EngineHandle* handle, const uint32_t* order, uint32_t count);
VELMO_API bool velmo_engine_move_effect(EngineHandle* handle, uint32_t effect_id, uint32_t position);
VELMO_API void velmo_engine_set_global_effect_enabled(EngineHandle* handle, uint32_t effect_id, bool enabled);
VELMO_API bool velmo_engine_get_global_effect_enabled(const EngineHandle* handle, uint32_t effect_id);
VELMO_API void velmo_engine_set_global_effect_param(EngineHandle* handle, uint32_t effect_id, uint32_t param,
                                                    float value);
VELMO_API float velmo_engine_get_global_effect_param(const EngineHandle* handle, uint32_t effect_id,
                                                     uint32_t param);
/* 0-4: that instrument channel's signal keys the compressor; any other value: its own signal. */
VELMO_API void velmo_engine_set_compressor_sidechain(EngineHandle* handle, int32_t source);
VELMO_API int32_t velmo_engine_get_compressor_sidechain(const EngineHandle* handle);
VELMO_API void velmo_engine_set_master_gain(EngineHandle* handle, float gain);
VELMO_API float velmo_engine_get_master_gain(const EngineHandle* handle);

/*
 * Sequencer steps of the instrument channels (16 steps each). Step edits take effect from the next step a
 * block reads after them. Notes: 255 = none. Blend positions: -1 when the step has none.
 */
VELMO_API uint32_t velmo_engine_sequencer_step_count(void);
VELMO_API void velmo_engine_sequencer_set_step(EngineHandle* handle, uint32_t step, uint8_t active);
VELMO_API void velmo_engine_sequencer_set_instrument_step(EngineHandle* handle, uint32_t channel,
                                                          uint32_t step, uint8_t active);
VELMO_API void velmo_engine_sequencer_set_instrument_step_with_velocity(EngineHandle* handle,
                                                                        uint32_t channel, uint32_t step,
                                                                        uint8_t active, float velocity);
VELMO_API void velmo_engine_sequencer_set_instrument_step_velocity(EngineHandle* handle, uint32_t channel,
                                                                   uint32_t step, float velocity);
VELMO_API void velmo_engine_sequencer_set_instrument_step_note(EngineHandle* handle, uint32_t channel,
                                                               uint32_t step, uint8_t note);
VELMO_API void velmo_engine_sequencer_clear_instrument_step_note(EngineHandle* handle, uint32_t channel,
                                                                 uint32_t step);
VELMO_API void velmo_engine_sequencer_set_instrument_step_blend(EngineHandle* handle, uint32_t channel,
                                                                uint32_t step, float x, float y);
VELMO_API void velmo_engine_sequencer_set_instrument_step_blend_override(EngineHandle* handle,
                                                                         uint32_t channel, uint32_t step,
                                                                         float x, float y);
VELMO_API void velmo_engine_sequencer_clear_instrument_step_blend(EngineHandle* handle, uint32_t channel,
                                                                  uint32_t step);
VELMO_API void velmo_engine_sequencer_clear_instrument_step_blend_override(EngineHandle* handle,
                                                                           uint32_t channel, uint32_t step);
VELMO_API void velmo_engine_sequencer_set_instrument_step_settings(
    EngineHandle* handle, uint32_t channel, uint32_t step, uint8_t active, bool has_velocity, bool has_blend,
    bool has_note, uint8_t note, float velocity, float blend_x, float blend_y);
/* Reads exactly 16 bytes. */
VELMO_API void velmo_engine_sequencer_set_instrument_pattern(EngineHandle* handle, uint32_t channel,
                                                             const uint8_t* pattern);
/* Reads one byte per step (16). */
VELMO_API void velmo_engine_sequencer_set_instrument_note_pattern(EngineHandle* handle, uint32_t channel,
                                                                  const uint8_t* notes);
VELMO_API uint8_t velmo_engine_sequencer_get_instrument_step_enabled(const EngineHandle* handle,
                                                                     uint32_t channel, uint32_t step);
VELMO_API float velmo_engine_sequencer_get_instrument_step_velocity(const EngineHandle* handle,
                                                                    uint32_t channel, uint32_t step);
VELMO_API uint8_t velmo_engine_sequencer_get_instrument_step_note(const EngineHandle* handle,
                                                                  uint32_t channel, uint32_t step);
VELMO_API float velmo_engine_sequencer_get_instrument_step_blend_x(const EngineHandle* handle,
                                                                   uint32_t channel, uint32_t step);
VELMO_API float velmo_engine_sequencer_get_instrument_step_blend_y(const EngineHandle* handle,
                                                                   uint32_t channel, uint32_t step);
VELMO_API float velmo_engine_sequencer_get_instrument_step_blend_override_x(const EngineHandle* handle,
                                                                            uint32_t channel, uint32_t step);
VELMO_API float velmo_engine_sequencer_get_instrument_step_blend_override_y(const EngineHandle* handle,
                                                                            uint32_t channel, uint32_t step);
/* The step playing now while the channel's sequencer runs, -1 otherwise. */
VELMO_API int32_t velmo_engine_sequencer_get_current_step(const EngineHandle* handle);
VELMO_API int32_t velmo_engine_sequencer_get_instrument_step(const EngineHandle* handle, uint32_t channel);
/* The step that will be playing `frames` frames from now, -1 while stopped. */
VELMO_API int32_t velmo_engine_sequencer_get_step_with_lookahead(const EngineHandle* handle, uint32_t frames);
VELMO_API int32_t velmo_engine_sequencer_get_instrument_step_with_lookahead(const EngineHandle* handle,
                                                                            uint32_t channel,
                                                                            uint32_t frames);
VELMO_API void velmo_engine_set_sequencer_triggers_enabled(EngineHandle* handle, bool enabled);
VELMO_API bool velmo_engine_get_sequencer_triggers_enabled(const EngineHandle* handle);

/*
 * LFOs 0-7, tempo-synced with timings 0-7 (16, 8, 4, 2, 1, 1/2, 1/4, 1/8 beats per cycle), each with up to 16
 * routes to an instrument channel's parameter (target 0-4, parameter = that kind's parameter index).
 */
VELMO_API uint32_t velmo_engine_lfo_count(void);
VELMO_API uint32_t velmo_engine_lfo_timing_count(void);
VELMO_API void velmo_engine_set_lfo_enabled(EngineHandle* handle, uint32_t lfo, bool enabled);
VELMO_API bool velmo_engine_get_lfo_enabled(const EngineHandle* handle, uint32_t lfo);
VELMO_API void velmo_engine_set_lfo_timing(EngineHandle* handle, uint32_t lfo, uint32_t timing);
VELMO_API int32_t velmo_engine_get_lfo_timing(const EngineHandle* handle, uint32_t lfo);
VELMO_API void velmo_engine_set_lfo_amount(EngineHandle* handle, uint32_t lfo, float amount);
VELMO_API float velmo_engine_get_lfo_amount(const EngineHandle* handle, uint32_t lfo);
VELMO_API void velmo_engine_set_lfo_offset(EngineHandle* handle, uint32_t lfo, float offset);
VELMO_API float velmo_engine_get_lfo_offset(const EngineHandle* handle, uint32_t lfo);
VELMO_API float velmo_engine_get_lfo_phase(const EngineHandle* handle, uint32_t lfo);
VELMO_API void velmo_engine_reset_lfo_phase(EngineHandle* handle, uint32_t lfo);
VELMO_API int32_t velmo_engine_add_lfo_route(EngineHandle* handle, uint32_t lfo, int32_t target,
                                             int32_t parameter, float amount);
VELMO_API bool velmo_engine_remove_lfo_route(EngineHandle* handle, uint32_t lfo, int32_t route_id);
VELMO_API void velmo_engine_clear_lfo_routes(EngineHandle* handle, uint32_t lfo);
VELMO_API uint32_t velmo_engine_get_lfo_route_count(const EngineHandle* handle, uint32_t lfo);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VELMO_ENGINE_H */
