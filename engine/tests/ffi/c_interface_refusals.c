/*
 * Every entry point of the engine's C interface called from C with a null handle, and the index-taking ones
 * with indices out of range on a live engine: each must give its neutral default and change nothing. Written
 * in C11 so the header is proven usable from C.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "velmo_engine.h"

/* Runs two passes of calls into the engine and counts the expectations that fail, so a result of 0
   means that each checked refusal behaved. The entry point resets the shared counter and report
   pointers, then runs null_handle and indices_out_of_range in turn. Both report through EXPECT and
   fail, which share the file-level state below; calls must therefore not overlap. A failed
   expectation does not end the run, so the count covers the whole list while the report keeps just
   the first failure. */
int velmo_c_interface_refusals(char* report, size_t report_size);

/* Doubles as the "first failure" test: fail writes the report only while this is still 0. */
static int failures;
/* Borrowed from the caller and never freed here. It is set by the entry point, which must run
   before fail can be called. */
static char* report_text;
static size_t report_room;

static void fail(const char* what) {
    if (failures == 0 && report_room > 0) {
        /* The "%s" keeps a percent sign in a condition's text from being read as a format.
           snprintf cuts a long text to report_room - 1 characters and still terminates it. */
        snprintf(report_text, report_room, "%s", what);
    }
    /* Counted after the write; incrementing first would make the test above false and leave the
       report empty. */
    ++failures;
}

/* The do/while form makes the macro a single statement that needs its semicolon, also after an
   unbraced if. The # operator takes the argument as written, so a report shows the name NAN, not
   its expansion. The condition is evaluated once, which matters because most conditions here call
   the engine. */
#define EXPECT(condition)     \
    do {                      \
        if (!(condition)) {   \
            fail(#condition); \
        }                     \
    } while (0)

/* Calls without a return value pass simply by coming back. Where a getter follows a setter, the
   value sent differs from the default expected, so an answer that echoed the setter would be
   caught. */
static void null_handle(void) {
    EngineHandle* none = NULL;
    float samples[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    /* 99 is a marker: a refused bounce that stored even a 0 through the pointer would fail the
       check on count below. */
    uint32_t count = 99;

    velmo_engine_free(none);
    EXPECT(velmo_engine_get_error_message(none) == NULL);
    EXPECT(!velmo_engine_has_error(none));
    velmo_engine_set_error_callback(none, NULL, NULL);
    /* Two stereo frames are four floats, exactly the size of samples. An output cleared to silence
       would turn samples[0] from 0.1 into 0. */
    velmo_engine_render(none, samples, 2);
    EXPECT(samples[0] == 0.1f);

    velmo_engine_sequencer_start(none);
    velmo_engine_sequencer_start_at_host_time(none, 10, 1.0);
    velmo_engine_sequencer_stop(none);
    velmo_engine_sequencer_reset(none);
    EXPECT(velmo_engine_sequencer_get_beat_position(none) == 0.0);
    velmo_engine_sequencer_set_beat_position(none, 2.0);
    EXPECT(velmo_engine_transport_get_beat_position(none) == 0.0);
    velmo_engine_set_bpm(none, 90.0f);
    /* The answer has to be the default 120, not the 90 just sent; swing follows the same pattern
       with 0.7 sent and 0.5 expected. */
    EXPECT(velmo_engine_get_bpm(none) == 120.0f);
    velmo_engine_set_swing(none, 0.7f);
    EXPECT(velmo_engine_get_swing(none) == 0.5f);
    velmo_engine_set_render_host_time(none, 1, 1.0);
    velmo_engine_set_link_enabled(none, true);
    EXPECT(!velmo_engine_is_link_enabled(none));

    EXPECT(velmo_engine_bounce_to_buffer(none, 1, &count) == NULL);
    EXPECT(count == 99);
    /* This call takes a buffer instead of a handle, so the null under test is the buffer itself,
       with length 0. */
    velmo_engine_free_buffer(NULL, 0);
    EXPECT(!velmo_engine_bounce_to_wav(none, 1, "never.wav"));
    EXPECT(!velmo_engine_loop_render_to_wav(none, 0, 4, 0, "never.wav"));

    EXPECT(!velmo_engine_loop_load(none, 0, samples, 4, 1, 44100.0f));
    EXPECT(!velmo_engine_loop_queue_swap(none, 0, samples, 4, 1, 1, 44100.0f, 120.0f));
    velmo_engine_loop_cancel_queued_swap(none, 0);
    velmo_engine_loop_restart(none, 0);
    velmo_engine_loop_set_playing(none, 0, true);
    velmo_engine_loop_set_mute(none, 0, true);
    velmo_engine_loop_set_solo(none, 0, true);
    velmo_engine_loop_set_gain(none, 0, 0.5f);
    velmo_engine_loop_set_start(none, 0, 0.1f);
    velmo_engine_loop_set_end(none, 0, 0.9f);
    velmo_engine_loop_set_position(none, 0, 0.5f);
    velmo_engine_loop_set_speed(none, 0, 2.0f);
    velmo_engine_loop_set_source_bpm(none, 0, 100.0f);
    velmo_engine_loop_set_pitch_mode(none, 0, 2);
    EXPECT(velmo_engine_loop_get_position(none, 0) == 0.0f);
    EXPECT(velmo_engine_loop_get_source_bpm(none, 0) == 0.0f);
    EXPECT(velmo_engine_loop_get_pitch_mode(none, 0) == 0);
    EXPECT(velmo_engine_loop_swaps_completed(none, 0) == 0);

    /* Calls that answer with an index use -1 for a refusal, because 0 is itself a usable index. */
    EXPECT(velmo_engine_loop_effect_add(none, 0, 0) == -1);
    EXPECT(!velmo_engine_loop_effect_remove(none, 0, 0));
    EXPECT(!velmo_engine_loop_effect_move(none, 0, 0, 1));
    velmo_engine_loop_effect_clear(none, 0);
    velmo_engine_loop_effect_set_param(none, 0, 0, 0, 1.0f);
    EXPECT(velmo_engine_loop_effect_count(none, 0) == 0);
    EXPECT(velmo_engine_loop_effect_type_at(none, 0, 0) == -1);

    EXPECT(!velmo_engine_clip_load(none, 0, 0, samples, 4, 1, 44100.0f, 120.0f));
    EXPECT(!velmo_engine_clip_unload(none, 0, 0));
    velmo_engine_clip_clear(none);
    EXPECT(!velmo_engine_clip_launch(none, 0, 0, 0));
    EXPECT(!velmo_engine_clip_launch_at_beat(none, 0, 0, 4.0));
    EXPECT(!velmo_engine_clip_launch_scene(none, 0, 0));
    EXPECT(!velmo_engine_clip_launch_scene_at_beat(none, 0, 4.0));
    EXPECT(!velmo_engine_clip_stop(none, 0, 0));
    EXPECT(!velmo_engine_clip_stop_at_beat(none, 0, 4.0));
    velmo_engine_clip_cancel(none, 0);
    velmo_engine_clip_cancel_all(none);
    EXPECT(!velmo_engine_clip_set_default_quantization(none, 1));
    EXPECT(!velmo_engine_clip_set_trim(none, 0, 0, 0, 0.1, 0.5));
    EXPECT(velmo_engine_clip_get_state(none, 0, 0) == 0);
    EXPECT(velmo_engine_clip_get_trim_start(none, 0, 0) == -1.0);
    EXPECT(velmo_engine_clip_get_trim_end(none, 0, 0) == -1.0);
    EXPECT(velmo_engine_clip_get_active_row(none, 0) == -1);
    EXPECT(velmo_engine_clip_get_queued_row(none, 0) == -1);
    /* Beats and playheads refuse with -1.0 for a similar reason: 0.0 could be taken for a real
       position. */
    EXPECT(velmo_engine_clip_get_scheduled_beat(none, 0) == -1.0);
    EXPECT(velmo_engine_clip_get_active_playhead(none, 0) == -1.0);
    EXPECT(!velmo_engine_clip_is_stop_queued(none, 0));
    /* Still 2, although 1 was sent to the setter above. */
    EXPECT(velmo_engine_clip_get_default_quantization(none) == 2);
}

/* Uses a live engine so that a refusal must come from the argument. Channel 4 is one past the
   channels 0 to 3 that the concurrency test loads, and 8 is the row or scene tried. Where the
   channel is 0, some other argument is the one being tested. */
static void indices_out_of_range(void) {
    EngineHandle* engine = velmo_engine_new(44100.0f);
    float samples[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    /* 32 frames of interleaved stereo need 2 * 32 = 64 floats. */
    float out[64];
    int i;
    /* Stopping here matters because many expectations below hold for a null handle too, and would
       pass without testing any index. The failure is recorded by hand since no EXPECT covers it. */
    if (engine == NULL) {
        fail("velmo_engine_new(44100)");
        return;
    }

    EXPECT(!velmo_engine_loop_load(engine, 4, samples, 8, 1, 44100.0f));
    EXPECT(!velmo_engine_loop_queue_swap(engine, 4, samples, 8, 1, 1, 44100.0f, 120.0f));
    velmo_engine_loop_set_playing(engine, 4, true);
    EXPECT(velmo_engine_loop_get_position(engine, 4) == 0.0f);
    EXPECT(velmo_engine_loop_get_source_bpm(engine, 4) == 0.0f);
    EXPECT(velmo_engine_loop_get_pitch_mode(engine, 4) == 0);
    EXPECT(velmo_engine_loop_swaps_completed(engine, 4) == 0);
    EXPECT(velmo_engine_loop_effect_add(engine, 4, 0) == -1);
    EXPECT(velmo_engine_loop_effect_add(engine, 0, 5) == -1);
    EXPECT(velmo_engine_loop_effect_add(engine, 0, 10) == -1);
    EXPECT(!velmo_engine_loop_effect_remove(engine, 4, 0));
    /* Channel 0 is valid but its chain is empty, as both adds to it were refused, so there is no
       effect at position 0 to remove. The move and type_at calls on channel 0 rely on the same
       empty chain. */
    EXPECT(!velmo_engine_loop_effect_remove(engine, 0, 0));
    EXPECT(!velmo_engine_loop_effect_move(engine, 4, 0, 1));
    EXPECT(!velmo_engine_loop_effect_move(engine, 0, 0, 1));
    EXPECT(velmo_engine_loop_effect_count(engine, 4) == 0);
    EXPECT(velmo_engine_loop_effect_type_at(engine, 4, 0) == -1);
    EXPECT(velmo_engine_loop_effect_type_at(engine, 0, 0) == -1);

    EXPECT(!velmo_engine_clip_load(engine, 4, 0, samples, 8, 1, 44100.0f, 120.0f));
    EXPECT(!velmo_engine_clip_load(engine, 0, 8, samples, 8, 1, 44100.0f, 120.0f));
    /* Channel, row and samples are all usable here; only the last argument is bad. NAN compares
       false with everything, so a plain "less than or equal to zero" test would let it through. */
    EXPECT(!velmo_engine_clip_load(engine, 0, 0, samples, 8, 1, 44100.0f, NAN));
    EXPECT(!velmo_engine_clip_unload(engine, 4, 0));
    EXPECT(!velmo_engine_clip_unload(engine, 0, 8));
    EXPECT(!velmo_engine_clip_launch(engine, 4, 0, 0));
    EXPECT(!velmo_engine_clip_launch(engine, 0, 8, 0));
    EXPECT(!velmo_engine_clip_launch(engine, 0, 0, 3));
    EXPECT(!velmo_engine_clip_launch_at_beat(engine, 4, 0, 4.0));
    EXPECT(!velmo_engine_clip_launch_at_beat(engine, 0, 8, 4.0));
    EXPECT(!velmo_engine_clip_launch_scene(engine, 8, 0));
    EXPECT(!velmo_engine_clip_launch_scene(engine, 0, 3));
    EXPECT(!velmo_engine_clip_launch_scene_at_beat(engine, 8, 4.0));
    /* Beats must be finite: infinity is tried here and NAN in the stop call below. */
    EXPECT(!velmo_engine_clip_launch_scene_at_beat(engine, 0, INFINITY));
    EXPECT(!velmo_engine_clip_stop(engine, 4, 0));
    EXPECT(!velmo_engine_clip_stop(engine, 0, 3));
    EXPECT(!velmo_engine_clip_stop_at_beat(engine, 4, 4.0));
    EXPECT(!velmo_engine_clip_stop_at_beat(engine, 0, NAN));
    EXPECT(!velmo_engine_clip_set_default_quantization(engine, 3));
    EXPECT(!velmo_engine_clip_set_trim(engine, 4, 0, 0, 0.1, 0.5));
    EXPECT(!velmo_engine_clip_set_trim(engine, 0, 8, 0, 0.1, 0.5));
    EXPECT(velmo_engine_clip_get_state(engine, 4, 0) == 0);
    EXPECT(velmo_engine_clip_get_state(engine, 0, 8) == 0);
    EXPECT(velmo_engine_clip_get_trim_start(engine, 4, 0) == -1.0);
    EXPECT(velmo_engine_clip_get_trim_end(engine, 0, 8) == -1.0);
    EXPECT(velmo_engine_clip_get_active_row(engine, 4) == -1);
    EXPECT(velmo_engine_clip_get_queued_row(engine, 4) == -1);
    EXPECT(velmo_engine_clip_get_scheduled_beat(engine, 4) == -1.0);
    EXPECT(velmo_engine_clip_get_active_playhead(engine, 4) == -1.0);
    EXPECT(!velmo_engine_clip_is_stop_queued(engine, 4));

    /* Nothing was posted: the engine still renders silence and its clip grid is empty. */
    velmo_engine_render(engine, out, 32);
    /* Walks both channels of each frame. Exact comparison with zero is intended, and a sounding
       engine could add up to 64 to the failure count. */
    for (i = 0; i < 64; ++i) {
        EXPECT(out[i] == 0.0f);
    }
    /* Cell 0, 0 was the target of the load with the NAN argument, so state 0 shows that nothing of
       it was kept. */
    EXPECT(velmo_engine_clip_get_state(engine, 0, 0) == 0);
    EXPECT(velmo_engine_clip_get_default_quantization(engine) == 2);
    /* A refusal is reported by its return value alone and must not put the engine in its error
       state. */
    EXPECT(!velmo_engine_has_error(engine));
    velmo_engine_free(engine);
}

int velmo_c_interface_refusals(char* report, size_t report_size) {
    /* These are statics, so without the reset a second call in the same process would add to the
       old count and skip its report. */
    failures = 0;
    report_text = report;
    report_room = report_size;
    /* An empty string lets the caller print the report even when nothing failed. With size 0 the
       buffer is not touched at all, here or in fail. */
    if (report_size > 0) {
        report[0] = '\0';
    }
    null_handle();
    indices_out_of_range();
    return failures;
}
