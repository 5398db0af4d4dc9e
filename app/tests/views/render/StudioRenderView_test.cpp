// The render screen over a real render store and a controller on the playback harness: four rows that follow
// the store, "Render all", syncing on appearance and debounced while shown, stopping the mixer, rendering
// real stems and dragging one out, and screenshots in both schemes.

#include "views/render/StudioRenderView.h"

#include "render/VelmoTrackRenderer.h"
#include "support/render/RenderTestSupport.h"
#include "support/signals.h"
#include "views/kit/StudioButton.h"
#include "views/library/LibraryTestSupport.h"
#include "views/render/StemStatusBadge.h"
#include "views/render/StemWaveform.h"
#include "views/render/StudioStemRow.h"

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <sndfile.h>

namespace velmo::views::render::test {
namespace {

using library::test::ScreenTest;
using model::TrackID;
using velmo::render::RenderStore;
using velmo::test::screens::showWindow;

// Each test builds its own store and view through makeScreen(), then drives them from the
// controller's session. The view holds a reference to the store, so the members are declared in
// the order harness, store, screen: even without TearDown() they would be destroyed with the
// screen first and the harness last.
class RenderScreen : public ScreenTest {
protected:
    // The order matters. Held renders are let go first, because a render still held on a pool
    // thread would keep waitForDone() waiting without limit. The screen goes before the store it
    // refers to, and events already posted are delivered while the harness still exists.
    void TearDown() override {
        // Null in the test that runs the real renderer, and in a test that stopped before making
        // its fake.
        if (fake)
            fake->releaseAll();
        screen.reset();
        store.reset();
        QThreadPool::globalInstance()->waitForDone();
        QApplication::processEvents();
        ScreenTest::TearDown();
    }

    // The renderer is shared: a test passes a copy of `fake` and keeps its own pointer to hold,
    // release and count renders while the store uses it. A test that watches the debounce passes a
    // shorter interval; the others take the store's own.
    void makeScreen(std::shared_ptr<const velmo::render::TrackRenderer> renderer,
                    std::chrono::milliseconds debounce = RenderStore::kDebounceInterval) {
        store = std::make_unique<RenderStore>(std::move(renderer), debounce);
        screen = std::make_unique<StudioRenderView>(harness.controller(), *store);
        screen->resize(900, 640);
    }
    // A clip of the session's length on the track, loaded at once (playback is stopped).
    model::Clip putClip(TrackID track, bool beat = false) {
        // Without `beat`, each track gets its own pitch, 110 Hz times one plus the track's number,
        // so bass (1) is 110 × 2 = 220 Hz and a stem can be traced back to its clip by frequency.
        // The file is named after the track, so a second call for one track writes over the first
        // file.
        const model::MusicContext music = harness.controller().session().music;
        const QString path =
            harness.privateFolder() + QStringLiteral("/korvandel-%1.wav").arg(model::rawValue(track));
        if (beat)
            library::test::writeBeatFile(path, music.seconds());
        else
            velmo::test::writeSineFile(path, 110.0 * (1 + static_cast<int>(track)), music.seconds());
        const model::Clip clip = model::Clip::make(QUrl::fromLocalFile(path), music.bpm, music);
        // A refused clip marks the test as failed but does not stop it; the clip is returned
        // either way.
        EXPECT_TRUE(harness.controller().applyGeneratedClip(clip, track));
        return clip;
    }
    QString badge(TrackID track) const { return screen->row(track)->badge()->text(); }
    void click(QWidget* widget) {
        // The click is aimed at a position in the window, so a row scrolled out of view has to be
        // brought in first, and the events processed, before its centre can be hit.
        screen->scrollArea()->ensureWidgetVisible(widget);
        QApplication::processEvents();
        velmo::test::screens::clickThroughWindow(*widget, widget->rect().center());
    }
    // Drags the row through the window; the URLs the drag carried, none when no drag started.
    std::optional<QList<QUrl>> dragRow(TrackID track) {
        // The press starts two pixels inside the title label, mapped to the row's coordinates, so
        // the drag has to work from a child widget and not just from the row's bare surface. An
        // empty optional means that no drag began, which differs from a drag that carried no URLs.
        StudioStemRow* row = screen->row(track);
        screen->scrollArea()->ensureWidgetVisible(row);
        QApplication::processEvents();
        return library::test::dragFrom(*row, row->titleLabel()->mapTo(row, QPoint(2, 2)));
    }

    velmo::test::PlaybackHarness harness;
    std::shared_ptr<velmo::render::rendertest::FakeRenderer> fake;
    std::unique_ptr<RenderStore> store;
    std::unique_ptr<StudioRenderView> screen;
};

TEST_F(RenderScreen, FourRowsFollowTheStoreAndRenderAllAsksForExactlyTheTracksThatNeedIt) {
    fake = std::make_shared<velmo::render::rendertest::FakeRenderer>();
    // With renders held, RENDERING and QUEUED last until the test lets go, so they can be read
    // without racing the renderer.
    fake->hold();
    makeScreen(fake);
    showWindow(*screen);
    QStringList titles;
    for (const TrackID track : model::allCases<TrackID>())
        titles.append(screen->row(track)->titleLabel()->text());
    EXPECT_EQ(titles, (QStringList{"Track 1", "Track 2", "Track 3", "Track 4"}));
    EXPECT_EQ(
        screen->explanationLabel()->text(),
        QStringLiteral("Render each track to a stem, then drag it into your DAW. Every stem is the current "
                       "session length, bar-aligned, with gain and effects baked in."));
    screen->activated();
    for (const TrackID track : model::allCases<TrackID>())
        EXPECT_EQ(badge(track), QStringLiteral("EMPTY"));
    // All four tracks are empty, so there is nothing to ask for and the button is off.
    EXPECT_FALSE(screen->renderAllButton()->isEnabled());

    putClip(TrackID::drums);
    putClip(TrackID::melody);
    // The clips arrive while the screen is active, where changes wait for the debounce. Leaving
    // and coming back syncs at once, so the badges can be read on the next lines without a wait.
    screen->deactivated();
    screen->activated();
    EXPECT_EQ(badge(TrackID::drums), QStringLiteral("NEEDS RENDER"));
    EXPECT_EQ(badge(TrackID::bass), QStringLiteral("EMPTY"));
    EXPECT_EQ(screen->row(TrackID::drums)->detailLabel()->text(),
              QStringLiteral("8.00s · 44.1 kHz · 32-bit float · Stereo"));
    ASSERT_TRUE(screen->renderAllButton()->isEnabled());

    click(screen->renderAllButton());
    // Renders run one at a time in track order: drums starts and is held, so the count stays at
    // one and melody has to wait behind it.
    ASSERT_TRUE(velmo::render::rendertest::waitFor([&] { return fake->startedCount() == 1; }));
    EXPECT_EQ(badge(TrackID::drums), QStringLiteral("RENDERING"));
    EXPECT_EQ(badge(TrackID::melody), QStringLiteral("QUEUED"));
    EXPECT_EQ(screen->row(TrackID::melody)->progressLabel()->text(), QStringLiteral("Queued…"));
    // Both tracks that needed a render are already running or queued, so nothing is left to ask
    // for.
    EXPECT_FALSE(screen->renderAllButton()->isEnabled());

    // Leaving the tab cancels the queue: the melody render never starts.
    screen->deactivated();
    EXPECT_TRUE(store->queue().isEmpty());
    // Letting drums finish is what would move the queue on. The 100 ms gives a melody render that
    // had wrongly stayed queued time to start, and the count of one shows that it did not.
    fake->releaseAll();
    QTest::qWait(100);
    EXPECT_EQ(fake->startedCount(), 1);
}

TEST_F(RenderScreen, OpeningStopsAPlayingMixerAndSyncsAtOnceInsteadOfAWaitingSync) {
    fake = std::make_shared<velmo::render::rendertest::FakeRenderer>();
    makeScreen(fake);
    // Taken before the bass clip exists. If this session were synced later, the bass row would
    // fall back to EMPTY, which is how the last check would catch it.
    const model::MixerSession before = harness.controller().session();
    putClip(TrackID::bass);
    harness.controller().togglePlayback();
    // The engine has to run a little before it can be seen playing; without this the checks for
    // stopping below would prove nothing.
    harness.pump(4096);
    ASSERT_TRUE(harness.engine().isPlaying());
    // A sync of an older session still waits in the store.
    store->scheduleSync(before, harness.controller().effectsByTrack());

    screen->activated();
    EXPECT_FALSE(harness.engine().isPlaying());
    EXPECT_FALSE(harness.controller().isPlaying());
    // Stopping has to be heard as well as reported: 220 Hz is the bass clip's pitch, and next to
    // nothing of it may remain in the output pumped after the screen opens.
    EXPECT_LT(velmo::test::goertzel_amplitude(harness.pump(4096), 220.0, 44100.0), 1e-4);
    EXPECT_FALSE(store->hasPendingSync());
    EXPECT_EQ(badge(TrackID::bass), QStringLiteral("NEEDS RENDER"));
    // Waits 100 ms past the debounce, the moment by which the older sync would have fired had
    // activated() not dropped it.
    QTest::qWait(static_cast<int>(RenderStore::kDebounceInterval.count()) + 100);
    EXPECT_EQ(badge(TrackID::bass), QStringLiteral("NEEDS RENDER")) << "the older sync never lands";
}

TEST_F(RenderScreen, ABurstOfSessionChangesSyncsOnceAndChangesNoStemDependsOnSyncNothing) {
    fake = std::make_shared<velmo::render::rendertest::FakeRenderer>();
    // The debounce is 150 ms here so that the burst below, four changes 20 ms apart or about 80 ms
    // in all, fits inside one interval.
    makeScreen(fake, std::chrono::milliseconds(150));
    putClip(TrackID::drums);
    screen->activated();
    // Connected after activated(), so the sync on opening is not recorded. Each signal adds the
    // gain the store then wants: a sync per change would leave 0.9, 0.8, 0.7, 0.6, while a single
    // one leaves just 0.6.
    std::vector<double> syncedGains;
    QObject::connect(store.get(), &RenderStore::outputsChanged,
                     [&] { syncedGains.push_back(store->desired().value(TrackID::drums).gain); });

    // Neither the prompt nor muting alters what a stem is made from, so this session change must
    // not even start the debounce.
    harness.controller().updateTrack(TrackID::drums, [](model::TrackState& state) {
        state.prompt = QStringLiteral("tight funk drums");
        state.muted = true;
    });
    EXPECT_FALSE(store->hasPendingSync());

    for (const double gain : {0.9, 0.8, 0.7, 0.6}) {
        harness.controller().setGain(TrackID::drums, gain);
        QTest::qWait(20);
    }
    EXPECT_TRUE(store->hasPendingSync());
    // Until the debounce runs out the store keeps the state from the opening sync, where the gain
    // was still 1.0, although the controller is already at 0.6.
    EXPECT_EQ(store->desired().value(TrackID::drums).gain, 1.0);
    // The 2000 ms is only an upper limit; the wait ends as soon as the pending sync has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->hasPendingSync(); }, 2000));
    EXPECT_EQ(store->desired().value(TrackID::drums).gain, 0.6);
    EXPECT_EQ(syncedGains, std::vector<double>{0.6}) << "one sync, of the burst's last state";

    // The effects live beside the session: turning one on and bypassing the track's effects each sync.
    model::ChannelEffect effect = harness.controller().effectsForTrack(TrackID::drums).at(0);
    effect.enabled = true;
    harness.controller().updateEffect(effect, TrackID::drums);
    EXPECT_TRUE(store->hasPendingSync());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->hasPendingSync(); }, 2000));
    EXPECT_TRUE(store->desired().value(TrackID::drums).effects.at(0).enabled);
    harness.controller().setEffectsBypassed(true, TrackID::drums);
    EXPECT_TRUE(store->hasPendingSync());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->hasPendingSync(); }, 2000));
    // A bypass reaches the store as effects that are turned off: the effect enabled a few lines up
    // reads as disabled in the state to render.
    EXPECT_FALSE(store->desired().value(TrackID::drums).effects.at(0).enabled);

    // While the tab is away nothing is scheduled.
    screen->deactivated();
    // This gain stays unknown to the store until the next activated(), which syncs without
    // waiting.
    harness.controller().setGain(TrackID::drums, 0.3);
    EXPECT_FALSE(store->hasPendingSync());
}

TEST_F(RenderScreen, RenderAllPrintsFourStemsAndAReadyRowDragsItsFileOfTheSessionsLength) {
    // The real renderer is used here and `fake` stays null, so the files checked below hold real
    // audio.
    makeScreen(std::make_shared<velmo::render::VelmoTrackRenderer>());
    for (const TrackID track : model::allCases<TrackID>())
        putClip(track);
    showWindow(*screen);
    screen->activated();
    EXPECT_EQ(dragRow(TrackID::drums), std::nullopt) << "nothing to drag before the render";
    click(screen->renderAllButton());
    // All four badges must be READY in the same pass; one track still waiting or rendering makes
    // the whole check run again.
    ASSERT_TRUE(velmo::render::rendertest::waitFor([&] {
        for (const TrackID track : model::allCases<TrackID>()) {
            if (badge(track) != QStringLiteral("READY"))
                return false;
        }
        return true;
    }));
    for (const TrackID track : model::allCases<TrackID>()) {
        EXPECT_TRUE(screen->row(track)->isHighlighted());
        EXPECT_EQ(screen->row(track)->actionButton()->text(), QStringLiteral("Re-render"));
    }

    const std::optional<QList<QUrl>> carried = dragRow(TrackID::bass);
    ASSERT_TRUE(carried.has_value());
    ASSERT_EQ(carried->size(), 1);
    EXPECT_EQ(carried->first(), store->output(TrackID::bass).fileURL);
    // libsndfile wants the format field to be zero when a file is opened for reading, hence the
    // cleared struct; sf_open() then fills it in.
    SF_INFO info{};
    SNDFILE* file = sf_open(carried->first().toLocalFile().toLocal8Bit().constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    // sf_readf_float() counts in frames, so the buffer needs frames times channels. A stem of 8
    // seconds at 44100 Hz has 352800 frames, which makes 705600 floats in stereo.
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(static_cast<std::uint32_t>(info.frames),
              velmo::render::stemFrameCount(harness.controller().session().music));
    // The bass stem is the bass clip's 220 Hz.
    std::vector<float> left;
    // Samples are interleaved as left, right, left, right, so the even indexes are the left
    // channel. This relies on the two channels checked above.
    for (std::size_t frame = 0; frame < samples.size(); frame += 2)
        left.push_back(samples[frame]);
    EXPECT_GT(velmo::test::goertzel_amplitude(left, 220.0, 44100.0), 0.1);
    // 110 Hz is the drums clip's pitch; finding it here would mean that another track had leaked
    // into the bass stem.
    EXPECT_LT(velmo::test::goertzel_amplitude(left, 110.0, 44100.0), 0.01);
}

// The lowest row of ink in the first columns that `area` of `image` draws anything in over `background`:
// the baseline of the first letter of a line of text.
int firstLetterBaseline(const QImage& image, const QRect& area, const QColor& background) {
    // The differences of the three channels are added up, from 0 to 765. A faint antialiased edge
    // 40 off in each channel gives 120 and is ignored, while 60 off in each gives 180 and counts
    // as ink.
    const auto ink = [&](int x, int y) {
        const QColor pixel = image.pixelColor(x, y);
        return std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
                   std::abs(pixel.blue() - background.blue()) >
               150;
    };
    // Stops at the first column where it or its two right-hand neighbours hold ink and returns the
    // greatest y among the three, since y grows downwards. Three columns take in the letter's stem
    // even if its left edge is faint, and stopping there keeps descenders of later letters out of
    // the result.
    for (int x = area.left(); x <= area.right(); ++x) {
        int lowest = -1;
        for (int column = x; column <= x + 2; ++column) {
            for (int y = area.top(); y <= area.bottom(); ++y) {
                if (ink(column, y))
                    lowest = std::max(lowest, y);
            }
        }
        if (lowest >= 0)
            return lowest;
    }
    // Nothing drawn. Callers have to rule this out before comparing, as two results of -1 would
    // look like matching baselines.
    return -1;
}

TEST_F(RenderScreen, TheExplanationAndRenderAllStandOnOneBaseline) {
    fake = std::make_shared<velmo::render::rendertest::FakeRenderer>();
    makeScreen(fake);
    // One clip is enough to enable the button, so its title is measured in its enabled look.
    putClip(TrackID::drums);
    showWindow(*screen);
    screen->activated();
    QLabel& explanation = *screen->explanationLabel();
    QWidget& button = *screen->renderAllButton();
    for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == platform::ColorScheme::dark ? "dark" : "light");
        useScheme(scheme);
        const QImage image = velmo::test::screens::grabImage(*screen);
        // The explanation's first line only.
        const QRect text(explanation.mapTo(screen.get(), QPoint(0, 0)),
                         QSize(explanation.width(), explanation.contentsMargins().top() +
                                                        QFontMetrics(explanation.font()).lineSpacing()));
        // Inside the capsule, clear of its rounded ends.
        const QRect title =
            QRect(button.mapTo(screen.get(), QPoint(0, 0)), button.size()).adjusted(8, 4, -8, -4);
        const int textBaseline =
            firstLetterBaseline(image, text, kit::StudioPalette::background.resolve(scheme));
        // The capsule's fill is read from the picture itself, at the top centre of the trimmed
        // area above the letters, so the measurement does not depend on which colour the button
        // uses.
        const int titleBaseline =
            firstLetterBaseline(image, title, image.pixelColor(title.center().x(), title.top()));
        ASSERT_GE(textBaseline, 0);
        ASSERT_GE(titleBaseline, 0);
        // One pixel of difference is allowed, since the two texts are laid out by different
        // widgets and may round differently.
        EXPECT_NEAR(textBaseline, titleBaseline, 1);
    }
}

TEST_F(RenderScreen, ScreenshotsShowRowsInSeveralStates) {
    fake = std::make_shared<velmo::render::rendertest::FakeRenderer>();
    // Holding lets the test choose which renders finish: two are released later, and the third
    // stays in progress for the picture.
    fake->hold();
    fake->failWith(TrackID::bass,
                   velmo::render::TrackRenderFailure(velmo::render::TrackRenderError::renderFailed));
    makeScreen(fake);
    screen->resize(900, 600);
    putClip(TrackID::drums, true);
    putClip(TrackID::bass, true);
    putClip(TrackID::melody, true);
    showWindow(*screen);
    screen->activated();
    store->requestRender(TrackID::drums);
    store->requestRender(TrackID::bass);
    // Two releases cover the two requests so far: drums succeeds and bass fails as arranged.
    // Melody is requested only afterwards, finds no release left and stays at RENDERING.
    fake->release(2);
    // Bass is second in the queue, so once it has failed drums is finished too, and its READY
    // badge can be checked below without another wait.
    ASSERT_TRUE(velmo::render::rendertest::waitFor([&] { return badge(TrackID::bass) == "FAILED"; }));
    store->requestRender(TrackID::melody);
    ASSERT_TRUE(velmo::render::rendertest::waitFor([&] { return badge(TrackID::melody) == "RENDERING"; }));
    // The waveform's envelope arrives some time after the clip, so the picture is taken only once
    // there is something to draw.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !screen->row(TrackID::melody)->waveform()->envelope().isEmpty(); }));
    EXPECT_EQ(badge(TrackID::drums), QStringLiteral("READY"));
    EXPECT_EQ(badge(TrackID::texture), QStringLiteral("EMPTY"));

    const auto [light, dark] = velmo::test::screens::writeScreenshots(*screen, QStringLiteral("render"));
    EXPECT_TRUE(
        velmo::test::screens::colorsClose(light.pixelColor(4, 4), kit::StudioPalette::background.light));
    EXPECT_TRUE(
        velmo::test::screens::colorsClose(dark.pixelColor(4, 4), kit::StudioPalette::background.dark));
}

}  // namespace
}  // namespace velmo::views::render::test
