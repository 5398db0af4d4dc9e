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

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VELMO_ENGINE_H */
