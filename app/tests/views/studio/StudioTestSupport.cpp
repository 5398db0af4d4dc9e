// The studio tests' clock, clips and measurements.

#include "StudioTestSupport.h"

#include <QUuid>

namespace velmo::views::studio::test {

// Gives the studio tests a pause clock moved by hand, sine clips on tracks and a tone level read
// from rendered output. Waits are kept under rising ids until cancel removes them or advance
// reaches their due time. A wait whose context object has died is dropped without running its
// callback.
PauseClock::WaitID ManualPauseClock::wait(std::chrono::milliseconds delay, QObject* context,
                                          std::function<void()> elapsed) {
    const WaitID id = ++lastID_;
    waits_.insert(id, Wait{now_ + delay, context, std::move(elapsed)});
    return id;
}

void ManualPauseClock::cancel(WaitID id) {
    waits_.remove(id);
}

void ManualPauseClock::advance(std::chrono::milliseconds step) {
    const auto target = now_ + step;
    while (true) {
        auto next = waits_.end();
        for (auto wait = waits_.begin(); wait != waits_.end(); ++wait) {
            if (wait->due <= target && (next == waits_.end() || wait->due < next->due))
                next = wait;
        }
        if (next == waits_.end())
            break;
        // Copied and erased before it runs, so the callback may add or cancel waits without
        // disturbing an iterator; the search then starts afresh.
        const Wait due = *next;
        waits_.erase(next);
        // A wait started inside a callback counts from this due time: from zero, advance(200) runs
        // a 100 ms wait, and a 50 ms wait it starts is due at 150 and runs too.
        now_ = due.due;
        if (due.context)
            due.elapsed();
    }
    now_ = target;
}

int ManualPauseClock::pendingWaits() const {
    int count = 0;
    for (const auto& wait : waits_)
        count += wait.context ? 1 : 0;
    return count;
}

model::Clip StudioTest::putSineClip(model::TrackID id, double frequency, qint64 bars,
                                    std::optional<QString> assetID, double bpm) {
    model::MusicContext context;
    context.bpm = bpm;
    context.bars = bars;
    const QString path =
        harness.privateFolder() + "/korvandel-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".wav";
    velmo::test::writeSineFile(path, frequency, context.seconds());
    const auto clip = model::Clip::make(QUrl::fromLocalFile(path), bpm, context, std::move(assetID));
    EXPECT_TRUE(controller().applyGeneratedClip(clip, id));
    return clip;
}

double StudioTest::renderedLevel(double frequency) {
    const auto left = harness.pump(kWindow);
    return goertzel_amplitude(left.data(), left.size(), frequency, kRate);
}

}  // namespace velmo::views::studio::test
