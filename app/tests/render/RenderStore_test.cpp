/*
 * Drives a RenderStore over a fake renderer through syncs, requests, cancels and teardown. A sync
 * turns the session and effects into a snapshot and fingerprint for each track with a clip. A
 * request queues such a track, and a worker then renders the queue one track at a time. A result
 * becomes the track's stem only while its fingerprint still matches. Tests that need a render
 * caught midway hold the renderer, wait for the start, act and then release. Work starts and
 * reports back through the event loop, so they wait on conditions.
 */
#include "render/RenderStore.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "binding/EngineEffectSlots.h"
#include "support/render/RenderTestSupport.h"

namespace velmo::render {

namespace {

using rendertest::clipAt;
using rendertest::FakeRenderer;
using rendertest::sessionWith;
using rendertest::waitFor;
using Kind = RenderOutput::Status::Kind;

// Each test gets a new store that has not synced yet, with clips on drums and bass. Changing
// session or effects does nothing by itself: the store sees the new values only through sync() or
// a scheduled sync.
class RenderStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = std::make_shared<FakeRenderer>();
        store = std::make_unique<RenderStore>(renderer);
        drumsClip = clipAt(root.path() + QStringLiteral("/drums.wav"));
        bassClip = clipAt(root.path() + QStringLiteral("/bass.wav"));
        session = sessionWith({{model::TrackID::drums, drumsClip}, {model::TrackID::bass, bassClip}});
    }

    // The order matters: a held render would never finish, and the worker can't go while its
    // render runs. The last check makes every test on this fixture a leak test too, since no stem
    // may be left once the store is gone.
    void TearDown() override {
        // No render may stay parked on a pool thread past the test.
        renderer->releaseAll();
        EXPECT_TRUE(waitFor([this] { return renderer->finishedCount() == renderer->startedCount(); }));
        // The worker takes its last result back on this thread before the test may end.
        if (store) {
            // Tests that reset the store themselves skip this wait.
            EXPECT_TRUE(waitFor([this] { return !store->isRendering() && !store->hasWorker(); }));
        }
        store.reset();
        EXPECT_TRUE(waitFor([this] { return root.stemEntries().isEmpty(); }))
            << root.stemEntries().join("\n").toStdString();
    }

    Kind kindOf(model::TrackID track) const { return store->output(track).status.kind(); }
    void sync() { store->syncRenders(session, effects); }
    // Meant for states a track stays in, ready or failed. A passing one such as rendering could be
    // over before a check sees it, unless the renderer is held.
    bool waitForKind(model::TrackID track, Kind kind) {
        return waitFor([&] { return kindOf(track) == kind; });
    }

    // Declared before the renderer and the store, so it is destroyed after them: the folder
    // outlasts whatever still writes to it or deletes from it.
    rendertest::TemporaryRoot root;
    // Shared with the store, so a test can still release renders and read the counts after the
    // store has been reset.
    std::shared_ptr<FakeRenderer> renderer;
    std::unique_ptr<RenderStore> store;
    model::Clip drumsClip;
    model::Clip bassClip;
    model::MixerSession session;
    model::TrackEffectTable effects = model::defaultEffects();
};

TEST_F(RenderStoreTest, BeforeTheFirstSyncEveryOutputIsEmptyAndRequestsDoNothing) {
    // All four tracks have an entry from the start, whether or not they will ever hold a clip.
    ASSERT_EQ(store->outputs().keys(),
              (QList<model::TrackID>{model::TrackID::drums, model::TrackID::bass, model::TrackID::melody,
                                     model::TrackID::texture}));
    for (const RenderOutput& output : store->outputs()) {
        EXPECT_EQ(output, RenderOutput{});
        EXPECT_EQ(output.durationSeconds, 0.0);
    }
    EXPECT_EQ(store->debounceInterval(), std::chrono::milliseconds(300));
    EXPECT_FALSE(store->canRenderAll());
    store->requestRender(model::TrackID::drums);
    store->renderAll();
    // A worker would start from the event loop, so the loop has to run for a while before a start
    // count of zero means anything.
    QTest::qWait(50);
    EXPECT_TRUE(store->queue().isEmpty());
    EXPECT_EQ(renderer->startedCount(), 0);
    EXPECT_EQ(kindOf(model::TrackID::drums), Kind::empty);
}

TEST_F(RenderStoreTest, ASyncMarksTracksWithClipsAsNeedingARenderOfTheSessionLength) {
    session = sessionWith({{model::TrackID::drums, drumsClip}});
    sync();
    // The duration follows the session's music: 4 bars of 4 beats are 16 beats, at 60 / 120 = 0.5
    // s each, which makes 8.0 s.
    const RenderOutput drums = store->output(model::TrackID::drums);
    EXPECT_EQ(drums.status.kind(), Kind::needsRender);
    // 4 bars of 4/4 at 120 BPM: 352,800 frames.
    EXPECT_DOUBLE_EQ(drums.durationSeconds, 8.0);
    EXPECT_FALSE(drums.fileURL.has_value());
    ASSERT_TRUE(drums.fingerprint.has_value());
    // The fingerprint is that of the wanted snapshot, not of a finished stem: it is set here
    // although there is no file yet.
    EXPECT_EQ(*drums.fingerprint,
              RenderStore::renderFingerprint(store->desired().value(model::TrackID::drums)));
    for (const model::TrackID track :
         {model::TrackID::bass, model::TrackID::melody, model::TrackID::texture}) {
        EXPECT_EQ(store->output(track), RenderOutput{});
    }
    EXPECT_TRUE(store->canRenderAll());
    EXPECT_EQ(renderer->startedCount(), 0) << "a sync never renders";
}

TEST_F(RenderStoreTest, ASnapshotTakesTheClipGainEffectsAndSessionContextAndDefaultsMissingEffects) {
    session.tracks[model::TrackID::drums].gain = 0.7;
    session.tracks[model::TrackID::drums].clip->trim = model::Trim{0.25, 0.75};
    model::ChannelEffect delay{model::EffectKind::delay, true, 0.25, 0.5, 0.4};
    // The slot is the effect's index in the track's chain, so the delay replaces the default one
    // in its own place and the chain keeps its order.
    effects[model::TrackID::drums][binding::effectSlot(model::EffectKind::delay)] = delay;
    // With no row for bass in the table, its snapshot must fall back to the default chain and not
    // to an empty one.
    effects.remove(model::TrackID::bass);
    session.music.bpm = 96.0;
    sync();

    const TrackRenderSnapshot drums = store->desired().value(model::TrackID::drums);
    EXPECT_EQ(drums.track, model::TrackID::drums);
    EXPECT_EQ(drums.clip, *session.tracks[model::TrackID::drums].clip);
    EXPECT_EQ(drums.gain, 0.7);
    EXPECT_EQ(drums.effects, effects[model::TrackID::drums]);
    EXPECT_EQ(drums.music, session.music);
    EXPECT_EQ(store->desired().value(model::TrackID::bass).effects, model::defaultEffectChain());
    // Tracks without a clip get no snapshot at all. The keys are compared because value() would
    // quietly return a default snapshot for a missing track.
    EXPECT_EQ(store->desired().keys(), (QList<model::TrackID>{model::TrackID::drums, model::TrackID::bass}));
}

// Pins the exact text. The parts are the track, clip id, path, source tempo, trim, gain, effects
// and session music. An effect reads as kind, enabled, first, second and mix, and the music part
// as tempo, bars and beats per bar.
TEST(RenderFingerprint, ReadsAsTheEightPartsWithShortestNumbers) {
    TrackRenderSnapshot snapshot;
    snapshot.track = model::TrackID::drums;
    snapshot.clip = clipAt(QStringLiteral("/tmp/korvandel-clip.wav"));
    snapshot.gain = 1.0;
    snapshot.effects = model::defaultEffectChain();
    snapshot.music = model::MixerSession::defaultSession().music;
    const QString id = snapshot.clip.id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(RenderStore::renderFingerprint(snapshot),
              QStringLiteral("drums|%1|/tmp/korvandel-clip.wav|120.0|0.0:1.0|g1.0|"
                             "lowPass:0:0.5:0.5:0.25,saturation:0:0.5:0.5:0.25,delay:0:0.5:0.5:0.25,"
                             "reverb:0:0.5:0.5:0.25|b120.0:4:4")
                  .arg(id));

    snapshot.track = model::TrackID::texture;
    // These values show the number format: 0.1 stays short, a third takes the sixteen digits it
    // needs to read back unchanged, 1e-5 turns to an exponent, and whole values such as 1.0 keep
    // their decimal.
    snapshot.gain = 0.1;
    snapshot.clip.sourceBPM = 97.5;
    snapshot.clip.trim = model::Trim{1.0 / 3.0, 0.75};
    // One effect gives one entry and no comma, so this part follows the list as it stands and
    // isn't padded to four.
    snapshot.effects = {model::ChannelEffect{model::EffectKind::reverb, true, 1e-5, 1.0, 0.0}};
    snapshot.music.bpm = 119.5;
    snapshot.music.bars = 8;
    snapshot.music.beatsPerBar = 3;
    EXPECT_EQ(RenderStore::renderFingerprint(snapshot),
              QStringLiteral("texture|%1|/tmp/korvandel-clip.wav|97.5|0.3333333333333333:0.75|g0.1|"
                             "reverb:1:1e-05:1.0:0.0|b119.5:8:3")
                  .arg(id));
}

// What a stem sounds like changes its fingerprint; what it does not sound like leaves it alone.
TEST_F(RenderStoreTest, FingerprintsFollowWhatAStemSoundsLike) {
    struct Case {
        const char* name;
        // Edits the copies made for its case, so the changes don't add up from one case to the
        // next.
        std::function<void(model::MixerSession&, model::TrackEffectTable&)> change;
        // The false cases matter as much as the true ones: a fingerprint that moved with the key
        // or the mute switch would make the next sync throw away a stem that is still right.
        bool changesStem;
    };
    const Case cases[] = {
        {"trim start",
         [](model::MixerSession& s, model::TrackEffectTable&) {
             s.tracks[model::TrackID::drums].clip->trim.start = 0.25;
         },
         true},
        {"trim end",
         [](model::MixerSession& s, model::TrackEffectTable&) {
             s.tracks[model::TrackID::drums].clip->trim.end = 0.5;
         },
         true},
        {"gain",
         [](model::MixerSession& s, model::TrackEffectTable&) { s.tracks[model::TrackID::drums].gain = 0.5; },
         true},
        {"effect enabled",
         [](model::MixerSession&, model::TrackEffectTable& e) { e[model::TrackID::drums][0].enabled = true; },
         true},
        {"effect first",
         [](model::MixerSession&, model::TrackEffectTable& e) { e[model::TrackID::drums][1].first = 0.75; },
         true},
        {"effect second",
         [](model::MixerSession&, model::TrackEffectTable& e) { e[model::TrackID::drums][2].second = 0.1; },
         true},
        {"effect mix",
         [](model::MixerSession&, model::TrackEffectTable& e) { e[model::TrackID::drums][3].mix = 0.9; },
         true},
        {"tempo", [](model::MixerSession& s, model::TrackEffectTable&) { s.music.bpm = 121.0; }, true},
        {"session bars", [](model::MixerSession& s, model::TrackEffectTable&) { s.music.bars = 8; }, true},
        {"beats per bar", [](model::MixerSession& s, model::TrackEffectTable&) { s.music.beatsPerBar = 3; },
         true},
        {"clip",
         [this](model::MixerSession& s, model::TrackEffectTable&) {
             s.tracks[model::TrackID::drums].clip = clipAt(root.path() + "/x.wav");
         },
         true},
        {"same file, new clip",
         [](model::MixerSession& s, model::TrackEffectTable&) {
             // The path and the audio stay the same here. The id alone moves the fingerprint, so a
             // clip that takes another's place at the same path counts as new.
             s.tracks[model::TrackID::drums].clip->id = QUuid::createUuid();
         },
         true},
        {"source tempo",
         [](model::MixerSession& s, model::TrackEffectTable&) {
             s.tracks[model::TrackID::drums].clip->sourceBPM = 100;
         },
         true},
        {"key",
         [](model::MixerSession& s, model::TrackEffectTable&) { s.music.key = model::MusicalKey::fSharp; },
         false},
        {"scale",
         [](model::MixerSession& s, model::TrackEffectTable&) {
             s.music.scale = model::MusicalScale::dorian;
         },
         false},
        {"mute",
         [](model::MixerSession& s, model::TrackEffectTable&) {
             // Mute, solo and prompt belong to the track but are not among the fingerprint's
             // parts, so a muted track's stem stays current.
             s.tracks[model::TrackID::drums].muted = true;
         },
         false},
        {"solo",
         [](model::MixerSession& s, model::TrackEffectTable&) {
             s.tracks[model::TrackID::drums].soloed = true;
         },
         false},
        {"prompt",
         [](model::MixerSession& s, model::TrackEffectTable&) {
             s.tracks[model::TrackID::drums].prompt = "x";
         },
         false},
        {"other track's gain",
         [](model::MixerSession& s, model::TrackEffectTable&) { s.tracks[model::TrackID::bass].gain = 0.2; },
         false},
    };
    sync();
    const QString before = *store->output(model::TrackID::drums).fingerprint;
    for (const Case& c : cases) {
        model::MixerSession changed = session;
        model::TrackEffectTable changedEffects = effects;
        c.change(changed, changedEffects);
        store->syncRenders(changed, changedEffects);
        EXPECT_EQ(*store->output(model::TrackID::drums).fingerprint != before, c.changesStem) << c.name;
        // Puts the store back for the next case. Getting the first fingerprint again also shows
        // that it depends on the values alone and not on the syncs in between.
        sync();
        EXPECT_EQ(*store->output(model::TrackID::drums).fingerprint, before) << c.name;
    }
}

TEST_F(RenderStoreTest, AStemMovesFromNeedsRenderThroughQueuedAndRenderingToReady) {
    QList<Kind> seen;
    QObject::connect(store.get(), &RenderStore::outputsChanged, [&] {
        const Kind kind = kindOf(model::TrackID::drums);
        // A signal need not mean that drums changed state, so repeats are dropped and the list
        // holds only the steps from one kind to the next.
        if (seen.isEmpty() || seen.last() != kind) {
            seen.append(kind);
        }
    });
    // Held before the request, so the render parks once it has started and the rendering state
    // lasts long enough to be checked.
    renderer->hold();
    sync();
    store->requestRender(model::TrackID::drums);
    // The worker starts from the event loop: the request itself only queues.
    EXPECT_EQ(kindOf(model::TrackID::drums), Kind::queued);
    EXPECT_EQ(store->queue(), QList<model::TrackID>{model::TrackID::drums});
    EXPECT_TRUE(store->canRenderAll()) << "bass still needs its render";

    ASSERT_TRUE(waitFor([&] { return renderer->startedCount() == 1; }));
    EXPECT_EQ(kindOf(model::TrackID::drums), Kind::rendering);
    // The queue lists waiting tracks only; the one being rendered has already left it.
    EXPECT_TRUE(store->queue().isEmpty());
    renderer->release();
    ASSERT_TRUE(waitForKind(model::TrackID::drums, Kind::ready));

    EXPECT_EQ(seen, (QList<Kind>{Kind::needsRender, Kind::queued, Kind::rendering, Kind::ready}));
    const RenderOutput ready = store->output(model::TrackID::drums);
    ASSERT_TRUE(ready.fileURL.has_value());
    EXPECT_TRUE(QFileInfo::exists(ready.fileURL->toLocalFile()));
    EXPECT_EQ(ready.fingerprint,
              RenderStore::renderFingerprint(store->desired().value(model::TrackID::drums)));
    EXPECT_DOUBLE_EQ(ready.durationSeconds, 8.0);
    EXPECT_EQ(store->producedFiles(), QSet<QUrl>{*ready.fileURL});
    EXPECT_EQ(renderer->started().front(), store->desired().value(model::TrackID::drums));
    EXPECT_TRUE(waitFor([&] { return !store->hasWorker(); }));

    // A sync with nothing changed leaves the stem current.
    sync();
    // Whole outputs are compared, so the sync must keep the same file and duration and not just
    // the ready kind.
    EXPECT_EQ(store->output(model::TrackID::drums), ready);
}

TEST_F(RenderStoreTest, ASecondRequestForAQueuedOrRenderingTrackDoesNothing) {
    renderer->hold();
    sync();
    store->requestRender(model::TrackID::drums);
    store->requestRender(model::TrackID::drums);
    EXPECT_EQ(store->queue(), QList<model::TrackID>{model::TrackID::drums});
    ASSERT_TRUE(waitFor([&] { return renderer->startedCount() == 1; }));
    // Drums has left the queue by now, so looking for it there would not be enough to spot the
    // repeat; its rendering state has to turn the request away.
    store->requestRender(model::TrackID::drums);
    EXPECT_EQ(kindOf(model::TrackID::drums), Kind::rendering);
    EXPECT_TRUE(store->queue().isEmpty());
    renderer->release();
    ASSERT_TRUE(waitForKind(model::TrackID::drums, Kind::ready));
    // Gives a second render, had one been queued by mistake, the time to start before the count is
    // read.
    QTest::qWait(50);
    EXPECT_EQ(renderer->startedCount(), 1);
}

TEST_F(RenderStoreTest, RenderAllRendersEveryTrackThatNeedsItInTrackOrderOneAtATime) {
    // Texture is named first here, so the order checked below must come from the track order and
    // not from this list.
    session = sessionWith({{model::TrackID::texture, clipAt(root.path() + "/t.wav")},
                           {model::TrackID::drums, drumsClip},
                           {model::TrackID::melody, clipAt(root.path() + "/m.wav")}});
    // The failing track sits in the middle of the queue: texture becoming ready shows that a
    // failure doesn't stop the tracks behind it.
    renderer->failWith(model::TrackID::melody, TrackRenderError::engineUnavailable);
    sync();
    store->renderAll();
    EXPECT_EQ(store->queue(), (QList<model::TrackID>{model::TrackID::drums, model::TrackID::melody,
                                                     model::TrackID::texture}));
    // Nothing is left to add, since the three tracks with clips are queued and bass has none.
    EXPECT_FALSE(store->canRenderAll());
    ASSERT_TRUE(waitFor([&] { return renderer->finishedCount() == 3 && !store->hasWorker(); }));

    QList<model::TrackID> order;
    for (const TrackRenderSnapshot& snapshot : renderer->started()) {
        order.append(snapshot.track);
    }
    EXPECT_EQ(order, (QList<model::TrackID>{model::TrackID::drums, model::TrackID::melody,
                                            model::TrackID::texture}));
    EXPECT_EQ(renderer->maximumRunning(), 1);
    EXPECT_EQ(kindOf(model::TrackID::drums), Kind::ready);
    EXPECT_EQ(kindOf(model::TrackID::texture), Kind::ready);
    EXPECT_EQ(store->output(model::TrackID::melody).status,
              RenderOutput::Status::failed(QStringLiteral("Couldn't create the render engine.")));
    EXPECT_EQ(kindOf(model::TrackID::bass), Kind::empty);

    // Only the failed track is offered again, and rendering all picks it alone.
    EXPECT_TRUE(store->canRenderAll());
    store->renderAll();
    // Read before the event loop runs again, so the worker has not yet taken melody off the queue.
    EXPECT_EQ(store->queue(), QList<model::TrackID>{model::TrackID::melody});
}

TEST_F(RenderStoreTest, AFailureShowsItsDescriptionUntilTheNextSync) {
    struct Case {
        TrackRenderFailure failure;
        QString message;
    };
    const Case cases[] = {
        {TrackRenderError::unreadableSource, QStringLiteral("Couldn't read the source audio.")},
        {TrackRenderError::engineUnavailable, QStringLiteral("Couldn't create the render engine.")},
        {TrackRenderError::renderFailed, QStringLiteral("The render engine reported a failure.")},
        {TrackRenderFailure::fileSystem(QStringLiteral("No space left on device")),
         QStringLiteral("No space left on device")},
    };
    // Each round ends with drums back at needsRender, so the cases can share one store and one
    // track.
    for (const Case& c : cases) {
        renderer->failWith(model::TrackID::drums, c.failure);
        sync();
        store->requestRender(model::TrackID::drums);
        ASSERT_TRUE(waitForKind(model::TrackID::drums, Kind::failed));
        const RenderOutput failed = store->output(model::TrackID::drums);
        EXPECT_EQ(failed.status.message(), c.message);
        EXPECT_FALSE(failed.fileURL.has_value());
        // The failed output keeps the fingerprint that was wanted, so the sync below offers the
        // render again because it failed and not because the track looks changed.
        EXPECT_EQ(failed.fingerprint,
                  RenderStore::renderFingerprint(store->desired().value(model::TrackID::drums)));
        EXPECT_TRUE(store->producedFiles().isEmpty());
        // Nothing changed, yet the next sync offers the render again.
        sync();
        EXPECT_EQ(kindOf(model::TrackID::drums), Kind::needsRender);
    }
}

TEST_F(RenderStoreTest, ChangingAQueuedTracksGainKeepsItQueuedAndRendersTheNewGain) {
    renderer->hold();
    sync();
    store->requestRender(model::TrackID::drums);
    // Drums occupies the worker and is held there, so bass stays in the queue while its gain
    // changes.
    store->requestRender(model::TrackID::bass);
    ASSERT_TRUE(waitFor([&] { return renderer->startedCount() == 1; }));
    session.tracks[model::TrackID::bass].gain = 0.4;
    sync();
    // Kind and queue part ways here: the new fingerprint sets bass back to needsRender, yet it
    // keeps its place in the queue and renders without a second request.
    EXPECT_EQ(kindOf(model::TrackID::bass), Kind::needsRender);
    EXPECT_EQ(store->queue(), QList<model::TrackID>{model::TrackID::bass});
    renderer->releaseAll();
    ASSERT_TRUE(waitForKind(model::TrackID::bass, Kind::ready));
    ASSERT_EQ(renderer->startedCount(), 2);
    // The snapshot is read when the render starts, not when it is requested. The gain of 0.4 was
    // set after the request but before bass left the queue.
    EXPECT_EQ(renderer->started()[1].gain, 0.4);
    EXPECT_EQ(store->output(model::TrackID::bass).fingerprint,
              RenderStore::renderFingerprint(store->desired().value(model::TrackID::bass)));
}

TEST_F(RenderStoreTest, AStemThatRenderedWhileItsTrackChangedIsDiscardedWithItsFolder) {
    renderer->hold();
    sync();
    store->requestRender(model::TrackID::drums);
    ASSERT_TRUE(waitFor([&] { return renderer->startedCount() == 1; }));
    // The running render keeps the snapshot it started with, so from the next sync on its result
    // no longer fits the track.
    effects[model::TrackID::drums][binding::effectSlot(model::EffectKind::reverb)].enabled = true;
    sync();
    EXPECT_EQ(kindOf(model::TrackID::drums), Kind::needsRender);
    renderer->release();
    ASSERT_TRUE(waitFor([&] { return renderer->finishedCount() == 1 && !store->hasWorker(); }));
    // The late result carries the old fingerprint, so it must not turn the output ready. Its file
    // and folder go while the store is still alive, not just when the store is destroyed.
    EXPECT_EQ(kindOf(model::TrackID::drums), Kind::needsRender);
    EXPECT_TRUE(store->producedFiles().isEmpty());
    EXPECT_TRUE(root.stemEntries().isEmpty()) << root.stemEntries().join("\n").toStdString();
}

TEST_F(RenderStoreTest, ARequestAfterAChangeDuringARenderRendersTheNewSnapshotNext) {
    renderer->hold();
    sync();
    store->requestRender(model::TrackID::drums);
    ASSERT_TRUE(waitFor([&] { return renderer->startedCount() == 1; }));
    session.tracks[model::TrackID::drums].gain = 0.3;
    sync();
    // The sync has set drums back to needsRender, so this counts as a new request even though an
    // older render of the same track is still running.
    store->requestRender(model::TrackID::drums);
    const QString fresh = RenderStore::renderFingerprint(store->desired().value(model::TrackID::drums));
    EXPECT_EQ(store->output(model::TrackID::drums).fingerprint, fresh);
    EXPECT_EQ(kindOf(model::TrackID::drums), Kind::queued);
    renderer->releaseAll();
    ASSERT_TRUE(waitForKind(model::TrackID::drums, Kind::ready));
    // The outdated render runs to its end first and is thrown away; the second one produces the
    // stem that is kept.
    ASSERT_EQ(renderer->startedCount(), 2);
    EXPECT_EQ(renderer->started()[1].gain, 0.3);
    EXPECT_EQ(store->output(model::TrackID::drums).fingerprint, fresh);
    // Only the second stem is kept.
    EXPECT_EQ(store->producedFiles().size(), 1);
    EXPECT_EQ(root.stemEntries().size(), 2) << "one folder with one file";
}

TEST_F(RenderStoreTest, ATrackChangedAndChangedBackDuringItsRenderBecomesReady) {
    renderer->hold();
    sync();
    store->requestRender(model::TrackID::drums);
    ASSERT_TRUE(waitFor([&] { return renderer->startedCount() == 1; }));
    // Only a copy is changed, so syncing the untouched session afterwards brings back exactly the
    // fingerprint the running render started with.
    model::MixerSession changed = session;
    changed.tracks[model::TrackID::drums].clip->trim = model::Trim{0.5, 1.0};
    store->syncRenders(changed, effects);
    EXPECT_EQ(kindOf(model::TrackID::drums), Kind::needsRender);
    sync();
    renderer->release();
    ASSERT_TRUE(waitForKind(model::TrackID::drums, Kind::ready));
    // One start is enough: what counts is whether the fingerprint matches when the result arrives,
    // not whether it differed for a while in between.
    EXPECT_EQ(renderer->startedCount(), 1);
}

TEST_F(RenderStoreTest, RemovingAQueuedTracksClipEmptiesItAndTakesItOffTheQueue) {
    renderer->hold();
    sync();
    store->requestRender(model::TrackID::drums);
    store->requestRender(model::TrackID::bass);
    ASSERT_TRUE(waitFor([&] { return renderer->startedCount() == 1; }));
    session.tracks[model::TrackID::bass].clip.reset();
    sync();
    EXPECT_EQ(store->output(model::TrackID::bass), RenderOutput{});
    // A changed gain keeps a track's place in the queue, but a missing clip must take it out,
    // because there is no longer a snapshot to render.
    EXPECT_TRUE(store->queue().isEmpty());
    EXPECT_FALSE(store->desired().contains(model::TrackID::bass));
    renderer->releaseAll();
    ASSERT_TRUE(waitFor([&] { return !store->hasWorker(); }));
    EXPECT_EQ(renderer->startedCount(), 1);

    // A ready track whose clip goes away loses its stem as well; a track with no entry counts as no clip.
    ASSERT_EQ(kindOf(model::TrackID::drums), Kind::ready);
    const QUrl stem = *store->output(model::TrackID::drums).fileURL;
    session.tracks.remove(model::TrackID::drums);
    sync();
    EXPECT_EQ(store->output(model::TrackID::drums), RenderOutput{});
    // The stem's folder is checked, not just the file, so an empty folder left behind would fail
    // the test.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(stem.toLocalFile()).path()));
    EXPECT_TRUE(store->producedFiles().isEmpty());
}

TEST_F(RenderStoreTest, AnOutdatedOrVanishedStemIsDeletedOrNoticedAtTheNextSync) {
    sync();
    store->requestRender(model::TrackID::drums);
    ASSERT_TRUE(waitForKind(model::TrackID::drums, Kind::ready));
    // Read while the output still names its file; the next sync finds the stem outdated and takes
    // it away.
    const QString folder = QFileInfo(store->output(model::TrackID::drums).fileURL->toLocalFile()).path();
    session.tracks[model::TrackID::drums].gain = 0.5;
    sync();
    EXPECT_EQ(kindOf(model::TrackID::drums), Kind::needsRender);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the outdated stem's folder goes";
    EXPECT_TRUE(store->producedFiles().isEmpty());

    store->requestRender(model::TrackID::drums);
    ASSERT_TRUE(waitForKind(model::TrackID::drums, Kind::ready));
    // The file goes without the store being told and the fingerprint stays the same, so the sync
    // can notice only by looking at the disk.
    ASSERT_TRUE(QFile::remove(store->output(model::TrackID::drums).fileURL->toLocalFile()));
    sync();
    EXPECT_EQ(kindOf(model::TrackID::drums), Kind::needsRender);
}

TEST_F(RenderStoreTest, RerenderingAReadyTrackKeepsTheOldStemUntilTheStoreGoesAway) {
    sync();
    store->requestRender(model::TrackID::drums);
    ASSERT_TRUE(waitForKind(model::TrackID::drums, Kind::ready));
    const QUrl first = *store->output(model::TrackID::drums).fileURL;
    // Nothing has changed since the first render. Ready, unlike queued or rendering, doesn't turn
    // a request away.
    store->requestRender(model::TrackID::drums);
    EXPECT_EQ(kindOf(model::TrackID::drums), Kind::queued);
    EXPECT_FALSE(store->output(model::TrackID::drums).fileURL.has_value());
    ASSERT_TRUE(waitForKind(model::TrackID::drums, Kind::ready));
    const QUrl second = *store->output(model::TrackID::drums).fileURL;
    EXPECT_NE(first, second);
    // The output dropped this file when the track was queued again, but it stays on disk and in
    // producedFiles until the store is destroyed.
    EXPECT_TRUE(QFileInfo::exists(first.toLocalFile()));
    EXPECT_EQ(store->producedFiles(), (QSet<QUrl>{first, second}));

    // Destroying the store deletes the replaced stem as well as the current one, so a file URL
    // copied from an output is good only as long as the store lives.
    store.reset();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(first.toLocalFile()).path()));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(second.toLocalFile()).path()));
    EXPECT_TRUE(root.stemEntries().isEmpty());
}

TEST_F(RenderStoreTest, CancellingDropsTheQueueAndTheRunningResultButLeavesOutputsAlone) {
    renderer->hold();
    sync();
    store->renderAll();
    ASSERT_TRUE(waitFor([&] { return renderer->startedCount() == 1; }));
    // Kept as the expected state for the checks after the cancel: drums rendering and bass queued.
    const auto outputs = store->outputs();
    store->cancelAll();
    EXPECT_EQ(store->epoch(), 1u);
    EXPECT_TRUE(store->queue().isEmpty());
    // The store lets go of its worker at once, although the render is still held. No worker
    // therefore doesn't mean that the renderer is idle.
    EXPECT_FALSE(store->hasWorker());
    EXPECT_EQ(store->outputs(), outputs);
    EXPECT_EQ(kindOf(model::TrackID::drums), Kind::rendering);
    EXPECT_EQ(kindOf(model::TrackID::bass), Kind::queued);

    renderer->release();
    ASSERT_TRUE(waitFor([&] { return renderer->finishedCount() == 1; }));
    // Lets the event loop run, so a late result would have the chance to reach the store and
    // change its outputs.
    QTest::qWait(50);
    EXPECT_EQ(store->outputs(), outputs) << "a result after a cancel counts for nothing";
    EXPECT_TRUE(store->producedFiles().isEmpty());
    EXPECT_TRUE(root.stemEntries().isEmpty()) << root.stemEntries().join("\n").toStdString();
    EXPECT_EQ(renderer->startedCount(), 1) << "nothing renders the cancelled queue";

    // Reopening the screen syncs: what the cancel left queued or rendering is offered again and can be
    // requested at once.
    sync();
    EXPECT_EQ(kindOf(model::TrackID::drums), Kind::needsRender);
    EXPECT_EQ(kindOf(model::TrackID::bass), Kind::needsRender);
    EXPECT_TRUE(store->canRenderAll());
    // Called ahead of the request, because the renderer was put on hold earlier and the two coming
    // renders must run through.
    renderer->releaseAll();
    store->renderAll();
    ASSERT_TRUE(waitFor([&] {
        return kindOf(model::TrackID::drums) == Kind::ready && kindOf(model::TrackID::bass) == Kind::ready;
    }));
    // The cancelled drums render counts too: one start before the cancel, then one each for drums
    // and bass.
    EXPECT_EQ(renderer->startedCount(), 3);
}

TEST_F(RenderStoreTest, AnOutputLeftRenderingByACancelCanBeRequestedAgainWithoutASync) {
    renderer->hold();
    sync();
    store->requestRender(model::TrackID::drums);
    ASSERT_TRUE(waitFor([&] { return renderer->startedCount() == 1; }));
    store->cancelAll();
    // The output still says rendering, which would normally turn the request away. After a cancel
    // that state has no worker behind it, so it must not block the track until the next sync.
    store->requestRender(model::TrackID::drums);
    EXPECT_EQ(kindOf(model::TrackID::drums), Kind::queued);
    EXPECT_EQ(store->queue(), QList<model::TrackID>{model::TrackID::drums});
    renderer->releaseAll();
    ASSERT_TRUE(waitForKind(model::TrackID::drums, Kind::ready));
    EXPECT_EQ(renderer->startedCount(), 2);
    // Drums was started twice, but the second render waited for the cancelled one to end.
    EXPECT_EQ(renderer->maximumRunning(), 1);
}

TEST_F(RenderStoreTest, ARequestAfterACancelWaitsForTheCancelledRenderSoRendersNeverOverlap) {
    renderer->hold();
    sync();
    store->requestRender(model::TrackID::drums);
    ASSERT_TRUE(waitFor([&] { return renderer->startedCount() == 1; }));
    store->cancelAll();
    session.tracks[model::TrackID::bass].gain = 0.8;
    sync();
    store->requestRender(model::TrackID::bass);
    // A render that didn't wait its turn would start within this time, while the cancelled one is
    // still held.
    QTest::qWait(100);
    EXPECT_EQ(renderer->startedCount(), 1) << "the cancelled render is still running";
    EXPECT_EQ(kindOf(model::TrackID::bass), Kind::queued);

    renderer->releaseAll();
    ASSERT_TRUE(waitForKind(model::TrackID::bass, Kind::ready));
    EXPECT_EQ(renderer->maximumRunning(), 1);
    EXPECT_EQ(renderer->started()[1].gain, 0.8);
    EXPECT_EQ(kindOf(model::TrackID::drums), Kind::needsRender) << "the sync after the cancel freed it";
    // Only the bass stem is listed; the result of the cancelled drums render was thrown away.
    EXPECT_EQ(store->producedFiles().size(), 1);
    EXPECT_TRUE(waitFor([&] { return !store->hasWorker(); }));
}

TEST_F(RenderStoreTest, ACancelledPendingSyncNeverRunsAndLeavesTheSnapshotsAsTheyWere) {
    sync();
    const auto before = store->desired();
    int syncs = 0;
    // Connected after the first sync, so that one isn't counted. No render is requested in this
    // test, so a signal here can only come from a sync.
    QObject::connect(store.get(), &RenderStore::outputsChanged, [&] { ++syncs; });

    session.tracks[model::TrackID::drums].gain = 0.25;
    store->scheduleSync(session, effects);
    ASSERT_TRUE(store->hasPendingSync());
    store->cancelPendingSync();
    EXPECT_FALSE(store->hasPendingSync());
    // Well past the interval: nothing ran.
    QTest::qWait(store->debounceInterval().count() + 200);
    EXPECT_EQ(syncs, 0);
    EXPECT_EQ(store->desired(), before);

    // A sync scheduled afterwards runs as usual.
    store->scheduleSync(session, effects);
    ASSERT_TRUE(waitFor([&] { return !store->hasPendingSync(); }));
    // The session has held 0.25 since before the cancel; the value reaches the snapshots only now,
    // with a sync that was allowed to run.
    EXPECT_EQ(store->desired().value(model::TrackID::drums).gain, 0.25);
}

TEST_F(RenderStoreTest, ABurstOfScheduledSyncsSyncsOnceWithTheLastValues) {
    sync();
    int syncs = 0;
    QObject::connect(store.get(), &RenderStore::outputsChanged, [&] { ++syncs; });

    // Calls 0.1 s apart for 2 s, each with another gain. A gap that a loaded machine stretched past the
    // interval lets one sync through, and is counted.
    QElapsedTimer clock;
    clock.start();
    qint64 lastCall = 0;
    int longGaps = 0;
    for (int call = 0; call < 20; ++call) {
        if (call > 0) {
            QTest::qWait(100);
            if (clock.elapsed() - lastCall >= 300) {
                ++longGaps;
            }
        }
        // Each call has a gain of its own, from 0.03 up to 0.6, so the value found at the end
        // tells which call won.
        session.tracks[model::TrackID::drums].gain = 0.03 * (call + 1);
        // Taken before the call, so the wait measured from it can come out a little long but not
        // too short.
        lastCall = clock.elapsed();
        store->scheduleSync(session, effects);
        EXPECT_TRUE(store->hasPendingSync());
    }
    ASSERT_TRUE(waitFor([&] { return !store->hasPendingSync(); }));
    const qint64 synced = clock.elapsed();
    // The bound sits 10 ms below the interval, so a timer that fires slightly early still passes.
    EXPECT_GE(synced - lastCall, 290) << "the sync waits for the interval after the last call";
    EXPECT_EQ(syncs, 1 + longGaps);
    EXPECT_EQ(store->desired().value(model::TrackID::drums).gain, 0.03 * 20);
    EXPECT_EQ(store->output(model::TrackID::drums).fingerprint,
              RenderStore::renderFingerprint(store->desired().value(model::TrackID::drums)));
    // Longer than the interval, so a timer left over from an earlier call would show up as an
    // extra sync.
    QTest::qWait(400);
    EXPECT_EQ(syncs, 1 + longGaps);
}

TEST_F(RenderStoreTest, CancellingDropsAPendingSync) {
    sync();
    session.tracks[model::TrackID::drums].gain = 0.5;
    store->scheduleSync(session, effects);
    // Drops the scheduled sync along with the queue and any running render, so the 0.5 never
    // reaches the snapshots and drums keeps the 1.0 of the first sync.
    store->cancelAll();
    EXPECT_FALSE(store->hasPendingSync());
    QTest::qWait(450);
    EXPECT_EQ(store->desired().value(model::TrackID::drums).gain, 1.0);
}

TEST_F(RenderStoreTest, AStoreThatGoesAwayDuringARenderLeavesNothingBehind) {
    renderer->hold();
    sync();
    store->requestRender(model::TrackID::bass);
    ASSERT_TRUE(waitFor([&] { return renderer->startedCount() == 1; }));
    session.tracks[model::TrackID::drums].gain = 0.9;
    store->scheduleSync(session, effects);
    // The store goes while a render is held and a sync is pending; neither may touch it when its
    // turn comes.
    store.reset();
    renderer->release();
    ASSERT_TRUE(waitFor([&] { return renderer->finishedCount() == 1; }));
    // The finished count may rise before the stem is cleared away, so the empty folder is waited
    // for and not checked just once.
    EXPECT_TRUE(waitFor([&] { return root.stemEntries().isEmpty(); }))
        << root.stemEntries().join("\n").toStdString();
    QTest::qWait(400);  // the pending sync finds the store gone
}

TEST_F(RenderStoreTest, ASessionWithoutAUsableTempoHasNoDurationAndDoesNotStop) {
    // Dividing 60 by these tempos gives an infinite, a negative, an undefined and a zero beat
    // length. Each must end as a duration of 0.0, with the track still offered for rendering.
    for (const double tempo : {0.0, -120.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        session.music.bpm = tempo;
        sync();
        EXPECT_EQ(kindOf(model::TrackID::drums), Kind::needsRender) << tempo;
        EXPECT_EQ(store->output(model::TrackID::drums).durationSeconds, 0.0) << tempo;
    }
    session.music.bpm = 120.0;
    // The tempo is usable again, so this checks the other factor: no bars means no beats and a
    // length of zero.
    session.music.bars = 0;
    sync();
    EXPECT_EQ(store->output(model::TrackID::drums).durationSeconds, 0.0);
}

}  // namespace

}  // namespace velmo::render
