// The stem chooser on its own: which separations still count once the chooser they were asked from has moved
// on, and how a slot's phase is written and published. Nothing here plays a stem, so the engine only stands
// behind the chooser's swap.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "playback/StemChooser.h"
#include "support/playback/PlaybackHarness.h"

namespace velmo::test {
namespace {

constexpr model::TrackID kDrums = model::TrackID::drums;

// The path need not exist, since no test here opens the file. The same name gives the same URL,
// which is how the cases below reopen the chooser on the same clip.
model::Clip clipOn(const QString& name) {
    model::MusicContext context;
    context.bars = 2;
    return model::Clip::make(QUrl::fromLocalFile(QStringLiteral("/nowhere/") + name), 120.0, context,
                             QStringLiteral("asset-a"));
}

class StemChooserTest : public ::testing::Test {
protected:
    // Each state the chooser publishes is stored in order, so the tests can check how many were
    // sent as well as the last one.
    StemChooserTest()
        : chooser(harness.engine(),
                  [this](const model::StemSeparationState& state) { published.push_back(state); }) {}

    // Must be called while a chooser is open, because choosingState is dereferenced unchecked. A
    // missing slot yields a failed phase with a text no test expects, so the comparison fails
    // instead of passing by accident.
    model::StemSlotPhase phaseOf(model::StemPart stem) const {
        for (const model::StemSlot& slot : chooser.state().choosingState()->stemSlots) {
            if (slot.stem == stem) {
                return slot.phase;
            }
        }
        return model::StemSlotPhase::failed(QStringLiteral("no slot"));
    }

    // The order of these members matters: the chooser is built from the harness's engine and
    // writes into published, so both must be constructed before it and destroyed after it.
    PlaybackHarness harness;
    std::vector<model::StemSeparationState> published;
    playback::StemChooser chooser;
};

TEST_F(StemChooserTest, ASeparationCountsOnlyWhileTheChooserItWasAskedFromIsOpen) {
    struct Case {
        const char* name;
        std::function<void(playback::StemChooser&)> afterAsking;
        bool counts;
    };
    // What decides is the opening, not the clip or the track: reopening on the same clip already
    // makes an earlier request stale. Writing a slot's phase is no new opening, so a request stays
    // valid while stems report their progress.
    const std::vector<Case> cases{
        {"nothing happens", [](playback::StemChooser&) {}, true},
        {"a stem is marked separating",
         [](playback::StemChooser& c) {
             c.setSlotPhase(model::StemPart::bass, model::StemSlotPhase::separating());
         },
         true},
        {"the chooser opens again on the same clip",
         [](playback::StemChooser& c) { c.open(kDrums, clipOn("a.wav")); }, false},
        {"a chooser opens on another track",
         [](playback::StemChooser& c) { c.open(model::TrackID::bass, clipOn("b.wav")); }, false},
        {"the chooser is cancelled", [](playback::StemChooser& c) { c.close(); }, false},
        {"the chooser is kept with nothing chosen",
         [](playback::StemChooser& c) {
             // Keeping closes the chooser even when no stem is active, and the callback that would
             // hand over a clip must then not be called.
             c.keep([](const model::Clip&, model::TrackID) { ADD_FAILURE() << "nothing was chosen"; });
         },
         false},
        {"the chooser is cancelled and opened again",
         [](playback::StemChooser& c) {
             c.close();
             c.open(kDrums, clipOn("a.wav"));
         },
         false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        chooser.open(kDrums, clipOn("a.wav"));
        // The epoch stands for the moment a separation is asked for; its answer brings it back
        // later, and accepts compares it with what has happened since.
        const qint64 asked = chooser.epoch();
        EXPECT_TRUE(chooser.accepts(asked));
        testCase.afterAsking(chooser);
        EXPECT_EQ(chooser.accepts(asked), testCase.counts);
        // What is asked now always counts while a chooser is open.
        EXPECT_EQ(chooser.accepts(chooser.epoch()), chooser.state().isChoosing());
        // Closes what a case left open so that the next row starts afresh. In the rows that closed
        // the chooser themselves this is a second close.
        chooser.close();
    }
}

TEST_F(StemChooserTest, NoSeparationCountsWhileNoChooserIsOpen) {
    // Holding the current epoch is not enough: accepts also needs an open chooser, both before the
    // first opening and after a close.
    EXPECT_FALSE(chooser.accepts(chooser.epoch()));
    chooser.open(kDrums, clipOn("a.wav"));
    chooser.close();
    EXPECT_FALSE(chooser.accepts(chooser.epoch()));
    EXPECT_FALSE(chooser.isOpenOn(kDrums));
}

TEST_F(StemChooserTest, APhaseIsWrittenIntoItsOwnSlotAndPublishedOnce) {
    const model::Clip stem = clipOn("stem.wav");
    // Every stem part is paired with each of these three phases, and only the ready one carries a
    // clip.
    const std::vector<model::StemSlotPhase> phases{model::StemSlotPhase::separating(),
                                                   model::StemSlotPhase::failed(QStringLiteral("Gone.")),
                                                   model::StemSlotPhase::ready(stem)};
    for (const model::StemPart part : model::allCases<model::StemPart>()) {
        for (const model::StemSlotPhase& phase : phases) {
            SCOPED_TRACE(::testing::Message()
                         << model::rawValue(part).toStdString() << " " << static_cast<int>(phase.kind()));
            chooser.open(model::TrackID::melody, clipOn("a.wav"));
            // Opening publishes a state too; dropping it here makes the count below that of the
            // phase alone.
            published.clear();
            chooser.setSlotPhase(part, phase);
            ASSERT_EQ(published.size(), 1u);
            EXPECT_EQ(published.back(), chooser.state());
            // All the slots are checked, not just the written one, so a phase that lands in the
            // wrong slot or spills into a second one is noticed.
            for (const model::StemPart other : model::allCases<model::StemPart>()) {
                EXPECT_EQ(phaseOf(other), other == part ? phase : model::StemSlotPhase::idle());
            }
            // Writing a phase neither plays nor queues anything, and the chooser stays on its track.
            EXPECT_FALSE(chooser.state().choosingState()->active || chooser.state().choosingState()->queued);
            EXPECT_TRUE(chooser.isOpenOn(model::TrackID::melody));
            // The chooser lists a stem's file only once its slot is ready; a separating or failed
            // slot adds none.
            EXPECT_EQ(chooser.stemFiles(), phase.clip() ? QSet<QUrl>{stem.fileURL} : QSet<QUrl>{});
            chooser.close();
        }
    }
}

TEST_F(StemChooserTest, APhaseWrittenWithNoChooserOpenChangesAndPublishesNothing) {
    // Tried once before any chooser was opened and again below after one was closed, since both
    // count as inactive.
    chooser.setSlotPhase(model::StemPart::vocals, model::StemSlotPhase::separating());
    chooser.open(kDrums, clipOn("a.wav"));
    chooser.close();
    published.clear();
    chooser.setSlotPhase(model::StemPart::vocals, model::StemSlotPhase::failed(QStringLiteral("Late.")));
    // A stem that arrives after the close is dropped as well: it neither opens the chooser again
    // nor publishes a state.
    chooser.arrive(model::StemPart::vocals, clipOn("late.wav"));
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(chooser.state(), model::StemSeparationState::inactive());
}

TEST_F(StemChooserTest, OpeningAgainStartsFromIdleSlotsOnTheNewClip) {
    chooser.open(kDrums, clipOn("a.wav"));
    // A ready stem is put in first, so a slot or file carried over into the next chooser would
    // show up in the checks below.
    chooser.setSlotPhase(model::StemPart::drums, model::StemSlotPhase::ready(clipOn("stem.wav")));
    published.clear();
    const model::Clip next = clipOn("b.wav");
    chooser.open(model::TrackID::bass, next);
    // The open chooser closes first, then the new one is published.
    ASSERT_EQ(published.size(), 2u);
    // Listeners see the inactive state before the new chooser, so the old one is never swapped for
    // the new in a single step.
    EXPECT_EQ(published.front(), model::StemSeparationState::inactive());
    // Comparing with a freshly begun state covers the track, the clip and the idle slots at once.
    EXPECT_EQ(chooser.state(), model::StemSeparationState::begin(model::TrackID::bass, next));
    EXPECT_FALSE(chooser.isOpenOn(kDrums));
    EXPECT_TRUE(chooser.stemFiles().isEmpty());
}

}  // namespace
}  // namespace velmo::test
