// The render guard: a failure inside a block is caught, stored as the error message, reported once through
// the callback, and every later block is silence. Failures are raised for real inside the block through the
// render-fault seam.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render_fault.h"
#include "engine_fixture.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

using engine::RenderFaultKind;

// What the callback received. message keeps the raw pointer so a test can compare it with the one
// the getter returns, while text holds a copy of the characters.
struct CallbackLog {
    int calls = 0;
    const char* message = nullptr;
    std::string text;
    void* context = nullptr;
};

// context must be the address of a live CallbackLog, the one given at registration, and message
// must not be null because it is copied into a string.
void record(void* context, const char* message) {
    auto* log = static_cast<CallbackLog*>(context);
    ++log->calls;
    log->message = message;
    log->text = message;
    log->context = context;
}

class RenderGuard : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = make_engine();
        ASSERT_NE(engine_, nullptr);
        // A sounding loop, so that the failing block has written real samples before the failure.
        ASSERT_TRUE(load_and_play(engine_.get(), 0, constant_loop(256, 0.8f)));
        // Proves the loop is audible, so a peak of 0 in a later block comes from the guard and not
        // from a loop that never sounded.
        ASSERT_GT(peak(render(engine_.get(), 64)), 0.1);
    }
    // Runs even when an ASSERT ends the test early, so a fault that was armed but never raised
    // cannot reach the next test.
    void TearDown() override { engine::disarm_render_fault(); }

    Engine engine_;
};

TEST_F(RenderGuard, StoresTheMessageOfEachKindOfFailure) {
    struct Case {
        RenderFaultKind kind;
        std::string text;
        std::string message;
    };
    // The last case gives its length of 3 explicitly; built from the literal alone, the string
    // would stop at the null byte and hold just "a".
    const std::vector<Case> cases = {
        {RenderFaultKind::with_text, "x", "velmo: render panic: x"},
        {RenderFaultKind::with_text, "index out of range", "velmo: render panic: index out of range"},
        {RenderFaultKind::standard_exception, "clamp called with inverted bounds",
         "velmo: render panic: clamp called with inverted bounds"},
        {RenderFaultKind::without_text, "", "velmo: render panic (unknown cause)"},
        {RenderFaultKind::with_text, std::string("a\0b", 3),
         "velmo: render panic (message contained null byte)"},
    };
    for (const Case& c : cases) {
        // Each case needs its own engine, since one that has failed stays silent and would not
        // reach the next fault.
        const Engine engine = make_engine();
        ASSERT_TRUE(load_and_play(engine.get(), 0, constant_loop(256, 0.8f)));
        engine::arm_render_fault(*engine, c.kind, c.text, 100);
        const std::vector<float> block = render(engine.get(), 512);
        EXPECT_TRUE(velmo_engine_has_error(engine.get()));
        // Must be an ASSERT: the next line builds a std::string from this pointer, which is
        // undefined for null.
        ASSERT_NE(velmo_engine_get_error_message(engine.get()), nullptr);
        EXPECT_EQ(std::string(velmo_engine_get_error_message(engine.get())), c.message);
        // The 100 frames written before the failure are gone too.
        EXPECT_EQ(peak(block), 0.0);
    }
}

TEST_F(RenderGuard, CallbackRunsOnceAndSilenceFollowsForEver) {
    CallbackLog log;
    velmo_engine_set_error_callback(engine_.get(), &log, record);
    engine::arm_render_fault(*engine_, RenderFaultKind::with_text, "boom", 200);

    const std::vector<float> failed = render(engine_.get(), 512);
    // 512 stereo frames make 1024 samples, so the failed block still has its full length.
    EXPECT_EQ(failed.size(), 1024u);
    EXPECT_EQ(peak(failed), 0.0);
    ASSERT_EQ(log.calls, 1);
    EXPECT_EQ(log.context, &log);
    EXPECT_EQ(log.text, "velmo: render panic: boom");
    const char* message = velmo_engine_get_error_message(engine_.get());
    // Compares addresses, not text: the callback is handed the very string the getter returns, and
    // the loop below checks that later blocks leave it in place.
    EXPECT_EQ(log.message, message);

    for (int i = 0; i < 5; ++i) {
        const std::vector<float> later = render(engine_.get(), 512);
        EXPECT_EQ(later.size(), 1024u);
        EXPECT_EQ(peak(later), 0.0) << "block " << i;
        EXPECT_TRUE(velmo_engine_has_error(engine_.get()));
        EXPECT_EQ(velmo_engine_get_error_message(engine_.get()), message);
    }
    EXPECT_EQ(log.calls, 1);

    // Everything else keeps working; it just never reaches the output again.
    velmo_engine_set_bpm(engine_.get(), 97.0f);
    EXPECT_EQ(velmo_engine_get_bpm(engine_.get()), 97.0f);
    // The value 5 is a marker: a render of 0 frames must not write even one sample of silence.
    float untouched = 5.0f;
    velmo_engine_render(engine_.get(), &untouched, 0);
    EXPECT_EQ(untouched, 5.0f);
    // There is no buffer to silence here; the call just has to return.
    velmo_engine_render(engine_.get(), nullptr, 512);
}

TEST_F(RenderGuard, RemovedCallbackIsNotCalled) {
    CallbackLog log;
    velmo_engine_set_error_callback(engine_.get(), &log, record);
    // A null function removes the callback even though the context is still given.
    velmo_engine_set_error_callback(engine_.get(), &log, nullptr);
    engine::arm_render_fault(*engine_, RenderFaultKind::without_text, "", 0);
    EXPECT_EQ(peak(render(engine_.get(), 256)), 0.0);
    EXPECT_EQ(log.calls, 0);
    EXPECT_TRUE(velmo_engine_has_error(engine_.get()));
    EXPECT_STREQ(velmo_engine_get_error_message(engine_.get()), "velmo: render panic (unknown cause)");
}

TEST_F(RenderGuard, FailureInAnEmptyBlockIsCaughtToo) {
    CallbackLog log;
    velmo_engine_set_error_callback(engine_.get(), &log, record);
    // Armed at frame 0, the fault is raised although the block has no frames, and it is reported
    // like any other.
    engine::arm_render_fault(*engine_, RenderFaultKind::with_text, "empty", 0);
    float untouched = 5.0f;
    velmo_engine_render(engine_.get(), &untouched, 0);
    EXPECT_EQ(untouched, 5.0f);
    EXPECT_EQ(log.calls, 1);
    EXPECT_STREQ(velmo_engine_get_error_message(engine_.get()), "velmo: render panic: empty");
}

TEST_F(RenderGuard, ErrorReadersRefuseANullHandle) {
    EXPECT_FALSE(velmo_engine_has_error(nullptr));
    EXPECT_EQ(velmo_engine_get_error_message(nullptr), nullptr);
    // Nothing to check afterwards; the test passes if the call returns.
    velmo_engine_set_error_callback(nullptr, nullptr, record);
}

}  // namespace
}  // namespace velmo::test
