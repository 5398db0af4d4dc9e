// The waveform strip as a user drags on it: loop regions and sections moved and resized with the real mouse,
// snapping, the commit throttle on an injected clock, hover cursors, clips replaced under it, and what it
// draws over a clip that plays on the real engine.

#include "support/track/MixerViewTestSupport.h"

#include "views/kit/StudioPalette.h"
#include "views/track/TrackPlayheadOverlay.h"
#include "views/track/WaveformStrip.h"
#include "waveform/WaveformEnvelope.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace velmo::views::track::test {
namespace {

using namespace velmo::test::track;

// Drives a WaveformStrip with simulated mouse input and checks the region or section it settles
// on, the signals it sends, its cursors and its painted pixels. Most tests build a strip through
// showStrip, press and move on its waveform area, then compare signal spies and getters with
// fractions of the clip. The caption table calls a static function and needs no window, and the
// last test plays a clip through the controller and samples colours. Because the strip is 640 px
// wide, the grid steps fall on whole pixels and the expected fractions are exact binary values, so
// they can be compared with plain equality.
constexpr int kWidth = 640;
// Used both as the height at which the pointer presses and as the row where most pixels are
// sampled, so changing it moves the colour checks too.
constexpr int kMiddle = WaveformStrip::kWaveformHeight / 2;

// A card's fill in the current scheme.
class CardSurface final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), kit::StudioPalette::card.current());
    }
};

// Holds one strip with the clip, window and clock it depends on. The strip is a child of host, so
// replacing host deletes the previous strip. A test that calls showStrip in a loop must therefore
// create its signal spies after each call, on the new strip.
class WaveformStripTest : public MixerViewTest {
protected:
    // A strip 640 px wide showing a `bars`-bar clip of 4/4 at 120 BPM with the given loop region.
    void showStrip(qint64 bars, model::Trim trim, model::SelectionMode mode = model::SelectionMode::loop,
                   std::optional<model::Trim> section = std::nullopt) {
        clip = makeSineClip(220, bars);
        clip->trim = trim;
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        // The margin leaves window area that belongs to the host alone; the hover test moves the
        // pointer to (2, 2) there to leave the strip.
        layout->setContentsMargins(20, 20, 20, 20);
        strip = new WaveformStrip(model::TrackID::melody, controller().playbackPresentation());
        layout->addWidget(strip);
        strip->setContext(clip->context);
        strip->setMode(mode);
        strip->setSection(section);
        strip->setClip(clip);
        // The strip reads time from the fixture's member, so a test decides which moves fall
        // inside the throttle interval by setting now before it sends the event.
        strip->setClock([this] { return now; });
        strip->setFixedWidth(kWidth);
        showWindow(*host);
        // Every pixel position in the tests assumes this width. A failure here ends only
        // showStrip, not the test that called it.
        ASSERT_EQ(area().width(), kWidth);
    }
    QWidget& area() { return *strip->waveformArea(); }
    // Positions are relative to the waveform area, not the window, and may lie outside it: -100
    // and 700 are used to drag past the clip's ends. Fractions of a pixel are cut off.
    QPoint at(double x) { return QPoint(static_cast<int>(x), kMiddle); }
    // Passes through the midpoint before the target, so the result has to come from where the
    // pointer ends and not from adding up the snapped steps on the way.
    void drag(double from, double to) {
        pressAt(area(), at(from));
        dragTo(area(), at((from + to) / 2));
        dragTo(area(), at(to));
        releaseAt(area(), at(to));
    }

    std::optional<model::Clip> clip;
    std::unique_ptr<QWidget> host;
    WaveformStrip* strip = nullptr;
    double now = 0;
};

// Takes the first argument of each recorded signal, oldest first, so back() is the last value
// sent.
std::vector<model::Trim> trims(const QSignalSpy& spy) {
    std::vector<model::Trim> values;
    for (const auto& arguments : spy)
        values.push_back(arguments.at(0).value<model::Trim>());
    return values;
}

// 4 bars of 4/4: one sixteenth is 1/64 of the clip, 10 px of the strip; a loop region of half the clip snaps
// to beats (40 px).
struct LoopDrag {
    const char* name;
    model::Trim initial;
    double from;
    double to;
    model::Trim expected;
};

TEST_F(WaveformStripTest, LoopDragsMoveTheGrabbedPartSnappedToTheGridAndInsideTheClip) {
    // Moving a region snaps the distance dragged: 320 to 360 is 40 px, one beat, so both edges
    // gain 0.0625. Moving an edge snaps the pointer's position instead: a start dragged from 170
    // to 100 is at beat 2.5, which goes to beat 3, or 0.1875. Limits apply to the result, so a
    // start pulled to 630 ends at 0.75 - 1/64 = 0.734375.
    const LoopDrag drags[] = {
        {"inside both handle zones moves the region by whole beats",
         {0.25, 0.75},
         320,
         360,
         {0.3125, 0.8125}},
        {"a move of less than half a beat snaps back", {0.25, 0.75}, 320, 335, {0.25, 0.75}},
        {"near the start moves the start, snapped", {0.25, 0.75}, 170, 100, {0.1875, 0.75}},
        {"near the end moves the end, held at the clip's end", {0.25, 0.75}, 475, 700, {0.25, 1.0}},
        {"outside the region moves the nearer edge", {0.25, 0.75}, 20, 20, {0.0625, 0.75}},
        {"the start stops one sixteenth before the end", {0.25, 0.75}, 165, 630, {0.734375, 0.75}},
        {"a moved region keeps its width at the clip's end", {0.25, 0.75}, 320, 639, {0.5, 1.0}},
        {"a moved region keeps its width at the clip's start", {0.25, 0.75}, 320, -100, {0.0, 0.5}},
        {"a press equally far from both edges takes the start",
         {0.25, 0.28125},
         170,
         100,
         {0.15625, 0.28125}},
        // The grid follows the region's width when the drag began: 25.3 sixteenths lands on 26 for a region
        // of six sixteenths (eighths), on 25 for one of three (sixteenths).
        {"a region of at least a beat snaps to eighths", {0.25, 0.34375}, 218, 253, {0.25, 0.40625}},
        {"a region shorter than a beat snaps to sixteenths", {0.25, 0.296875}, 190, 253, {0.25, 0.390625}},
    };
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.name);
        showStrip(4, drag.initial);
        QSignalSpy changed(strip, &WaveformStrip::changed);
        QSignalSpy trimWritten(strip, &WaveformStrip::trimChanged);
        // The loop variable hides the fixture's method of the same name, hence the explicit this.
        this->drag(drag.from, drag.to);
        EXPECT_EQ(strip->trim(), drag.expected);
        // Expected even when the region snaps back to where it began. The clock stands still
        // during these drags, so the last entry is the commit made on release.
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_EQ(trims(changed).back(), drag.expected);
        // trimChanged is required only when the region ends up different; for the drag that snaps
        // back, nothing is asserted about it.
        if (drag.expected != drag.initial) {
            ASSERT_FALSE(trimWritten.isEmpty());
            EXPECT_EQ(trims(trimWritten).back(), drag.expected);
        }
        EXPECT_FALSE(strip->isDragging());
    }
}

TEST_F(WaveformStripTest, ALoopDragCommitsAtMostEverySeventyMillisecondsAndOnceMoreOnRelease) {
    showStrip(4, {0.25, 0.75});
    std::vector<double> commits;
    QObject::connect(strip, &WaveformStrip::changed, [&] { commits.push_back(now); });

    now = 0.0;
    pressAt(area(), at(320));  // the first change after the strip appeared always commits
    // The press committed at 0.0, so 0.03 and 0.069 are too early and 0.07 is just late enough,
    // which shows the interval's end is included. At 0.10 only 0.03 s have passed since that
    // commit, so the move is skipped.
    for (const double time : {0.03, 0.069, 0.07, 0.10}) {
        now = time;
        dragTo(area(), at(320 + time * 400));
    }
    // Just 0.04 s after the last commit, yet the release is reported, so the owner gets the final
    // region whatever the throttle held back.
    now = 0.11;
    releaseAt(area(), at(360));
    EXPECT_EQ(commits, (std::vector<double>{0.0, 0.07, 0.11}));

    // A drag that starts within 0.07 s of the previous release skips its first commit.
    commits.clear();
    // The release at 0.11 counts as the latest commit: 0.15 is 0.04 s later and is skipped, while
    // the move at 0.19 is 0.08 s later and goes through.
    now = 0.15;
    pressAt(area(), at(330));
    now = 0.19;
    dragTo(area(), at(400));
    now = 0.2;
    releaseAt(area(), at(400));
    EXPECT_EQ(commits, (std::vector<double>{0.19, 0.2}));
}

// 8 bars of 4/4 at 120 BPM: one bar is 2 s and 80 px; a section needs at least two bars.
struct SectionDrag {
    const char* name;
    model::Trim loop;
    // The section the owner has set before the press; nullopt means there is none.
    std::optional<model::Trim> committed;
    double from;
    double to;
    // Both what the strip shows during the drag and what it reports on release, where nullopt is
    // reported as a value and not left out.
    std::optional<model::Trim> expected;
};

TEST_F(WaveformStripTest, SectionDragsGrowOrMoveASectionOfWholeBarsReportedOnlyOnRelease) {
    // Section lengths follow the distance dragged, rounded to whole bars. From 160 to 330 is 170
    // px, 2.125 bars, giving two bars from 0.25 to 0.5. With the loop region starting at 0.25, a
    // drag from 60 to 330 covers 3.375 bars, giving three bars that begin at the region's start
    // and end at 0.625, although the pointer stops just past bar 4. In the last case the loop
    // region holds three bars, and the committed section disappears from view during the drag.
    const SectionDrag drags[] = {
        {"a press without a section grows one from the press point",
         {0, 1},
         std::nullopt,
         160,
         400,
         model::Trim{0.25, 0.625}},
        {"a press outside the section starts a new one",
         {0, 1},
         model::Trim{0.625, 0.875},
         160,
         330,
         model::Trim{0.25, 0.5}},
        {"a press inside the section moves it",
         {0, 1},
         model::Trim{0.25, 0.5},
         240,
         400,
         model::Trim{0.5, 0.75}},
        {"a press on the section's end resizes it",
         {0, 1},
         model::Trim{0.25, 0.5},
         315,
         480,
         model::Trim{0.25, 0.75}},
        {"a section stays inside the loop region",
         {0.25, 1},
         std::nullopt,
         60,
         330,
         model::Trim{0.25, 0.625}},
        {"a loop region too short for a section and a remainder gives none",
         {0, 0.375},
         model::Trim{0, 0.25},
         60,
         200,
         std::nullopt},
    };
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.name);
        showStrip(8, drag.loop, model::SelectionMode::section, drag.committed);
        QSignalSpy reported(strip, &WaveformStrip::sectionChanged);
        QSignalSpy changed(strip, &WaveformStrip::changed);
        pressAt(area(), at(drag.from));
        dragTo(area(), at(drag.to));
        EXPECT_TRUE(reported.isEmpty()) << "reported before the release";
        EXPECT_EQ(strip->shownSection(), drag.expected);
        releaseAt(area(), at(drag.to));
        // Exactly one report per drag, including the case whose result is no section at all.
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported.at(0).at(0).value<std::optional<model::Trim>>(), drag.expected);
        EXPECT_TRUE(changed.isEmpty()) << "a section drag moved the loop region";
        EXPECT_EQ(strip->trim(), drag.loop);
        // The strip is controlled: the committed section changes only when its owner sets it.
        EXPECT_EQ(strip->shownSection(), drag.committed);
    }
}

TEST_F(WaveformStripTest, HoverShowsMoveInsideTheRangeAndResizeElsewhereButNeverChangesDuringADrag) {
    showStrip(4, {0.25, 0.75});
    movePointer(area(), at(320));
    EXPECT_EQ(windowCursor(*host), Qt::OpenHandCursor);
    // The region's start is at 160, so this point lies inside the region but within the start
    // handle's zone, and the handle takes precedence over moving.
    movePointer(area(), at(165));
    EXPECT_EQ(windowCursor(*host), Qt::SizeHorCursor);
    movePointer(area(), at(20));
    EXPECT_EQ(windowCursor(*host), Qt::SizeHorCursor);

    pressAt(area(), at(320));
    EXPECT_EQ(windowCursor(*host), Qt::OpenHandCursor);
    // 150 px to the left is 3.75 beats, which snaps to four, so the region moves from 0.25 to 0.0.
    // The pointer now rests at the old start handle, where a fresh hover before the drag would
    // have shown the resize cursor.
    dragTo(area(), at(170));
    EXPECT_EQ(windowCursor(*host), Qt::OpenHandCursor) << "a drag keeps the cursor it began with";
    releaseAt(area(), at(170));
    EXPECT_EQ(strip->hoverCursor(), std::nullopt);
    ASSERT_EQ(strip->trim(), (model::Trim{0.0, 0.5}));

    // 160 was the start edge before the drag and is now the middle of the region, so the open hand
    // shows that hovering uses the moved region.
    movePointer(area(), at(160));
    EXPECT_EQ(windowCursor(*host), Qt::OpenHandCursor);
    movePointer(*host, QPoint(2, 2));  // off the strip
    EXPECT_EQ(strip->hoverCursor(), std::nullopt);
    EXPECT_EQ(windowCursor(*host), Qt::ArrowCursor);

    // In section mode the range is the section; without one the cursor stays the arrow.
    strip->setMode(model::SelectionMode::section);
    movePointer(area(), at(320));
    EXPECT_EQ(windowCursor(*host), Qt::ArrowCursor);
    strip->setSection(model::Trim{0.25, 0.5});
    movePointer(area(), at(240));
    EXPECT_EQ(windowCursor(*host), Qt::OpenHandCursor);
    movePointer(area(), at(400));
    EXPECT_EQ(windowCursor(*host), Qt::SizeHorCursor);
}

TEST_F(WaveformStripTest, ANewClipResetsTheRegionAndALoadForAReplacedClipIsDropped) {
    showStrip(4, {0.25, 0.75});
    model::Clip longer = makeSineClip(220, 4);
    longer.trim = {0.5, 1.0};
    // A file of 441 frames gives 441 bins; the 4-bar clips give 1,024.
    const QString shortPath = harness().privateFolder() + "/short.wav";
    model::Clip brief =
        model::Clip::make(velmo::test::writeSineFile(shortPath, 440, 0.01), 120, clip->context);
    brief.trim = {0.0, 0.5};

    // Created after showStrip, so it records only the two replacements below: the strip sends
    // trimChanged for a region that comes with a new clip, not just for one the user drags.
    QSignalSpy trimWritten(strip, &WaveformStrip::trimChanged);
    strip->setClip(longer);
    EXPECT_EQ(strip->trim(), (model::Trim{0.5, 1.0}));
    EXPECT_TRUE(strip->envelope().isEmpty()) << "the old picture goes at once";
    strip->setClip(brief);
    EXPECT_EQ(strip->trim(), (model::Trim{0.0, 0.5}));
    EXPECT_EQ(trims(trimWritten), (std::vector<model::Trim>{{0.5, 1.0}, {0.0, 0.5}}));

    ASSERT_TRUE(harness().waitFor([&] { return !strip->envelope().isEmpty(); }));
    QTest::qWait(200);  // the first clip's load finishes too, and must not replace the second's picture
    EXPECT_EQ(strip->envelope().size(), 441);
    // Loads the same file directly and compares every bin, which shows that the picture is the
    // second clip's and not merely one of the right length.
    EXPECT_EQ(strip->envelope(), waveform::loadWaveformEnvelope(brief.fileURL, waveform::kWaveformBins));
}

TEST_F(WaveformStripTest, TheOwnersRegionIsShownExceptWhileTheUserDrags) {
    showStrip(4, {0.25, 0.75});
    // Copies the shown clip and changes only its trim, so the strip has to take over the region
    // even though the audio is the same.
    model::Clip moved = *clip;
    moved.trim = {0.0, 0.5};
    strip->setClip(moved);
    EXPECT_EQ(strip->trim(), (model::Trim{0.0, 0.5}));

    // The region covers 0 to 320 px, so the press is in its middle and moves it: 40 px is one
    // beat, giving 0.0625 to 0.5625.
    pressAt(area(), at(160));
    dragTo(area(), at(200));
    moved.trim = {0.5, 1.0};
    strip->setClip(moved);
    EXPECT_EQ(strip->trim(), (model::Trim{0.0625, 0.5625})) << "the drag's own region wins";
    releaseAt(area(), at(200));
}

TEST_F(WaveformStripTest, ClearingTheClipDuringADragEndsItWithoutAReport) {
    showStrip(8, {0, 1}, model::SelectionMode::section);
    QSignalSpy reported(strip, &WaveformStrip::sectionChanged);
    pressAt(area(), at(160));
    dragTo(area(), at(400));
    // Cleared while the button is still down. The release that follows has no drag left to finish
    // and must not send a section for a clip that is gone.
    strip->setClip(std::nullopt);
    releaseAt(area(), at(400));
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_FALSE(strip->isDragging());
    EXPECT_EQ(strip->trim(), (model::Trim{0, 1}));
    EXPECT_EQ(strip->caption(), std::nullopt);
    EXPECT_EQ(strip->accessibleName(), "Empty waveform");

    // Without a clip the strip ignores the pointer.
    QSignalSpy changed(strip, &WaveformStrip::changed);
    strip->setMode(model::SelectionMode::loop);
    drag(320, 400);
    movePointer(area(), at(320));
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(windowCursor(*host), Qt::ArrowCursor);
}

struct CaptionCase {
    bool hasClip;
    double bpm;
    qint64 beatsPerBar;
    qint64 bars;
    model::Trim trim;
    std::optional<model::Trim> section;
    std::optional<QString> expected;
};

TEST(WaveformStripCaption, ReadsTheLoopsSecondsAndBarsAndTheSectionsBars) {
    // Seconds are bars × beats per bar × 60 / bpm × the trim's width. Four bars of three beats at
    // 90 BPM last 8 s, so a trim of 0.75 reads 6.00s and 3.00 bars. A section is counted against
    // the whole clip and not the trim: 0.25 of eight bars is two bars, and a single bar drops the
    // plural.
    const CaptionCase cases[] = {
        {true, 120, 4, 8, {0, 0.5}, std::nullopt, QStringLiteral("8.00s · 4.00 bars")},
        {true,
         120,
         4,
         8,
         {0, 0.5},
         model::Trim{0, 0.125},
         QStringLiteral("8.00s · 4.00 bars  ·  section 1 bar")},
        {true,
         120,
         4,
         8,
         {0, 0.5},
         model::Trim{0.125, 0.375},
         QStringLiteral("8.00s · 4.00 bars  ·  section 2 bars")},
        {true, 90, 3, 4, {0.25, 1}, std::nullopt, QStringLiteral("6.00s · 3.00 bars")},
        {true, 120, 4, 4, {0, 0.3}, std::nullopt, QStringLiteral("2.40s · 1.20 bars")},
        {false, 120, 4, 8, {0, 1}, std::nullopt, std::nullopt},
    };
    for (const auto& test : cases) {
        model::MusicContext context;
        context.bpm = test.bpm;
        context.beatsPerBar = test.beatsPerBar;
        context.bars = test.bars;
        EXPECT_EQ(WaveformStrip::lengthCaption(test.hasClip, context, test.trim, test.section),
                  test.expected);
    }
}

TEST_F(WaveformStripTest, ThePlayingClipShowsItsRegionSectionAndMovingPlayheadInBothSchemes) {
    const model::Clip playing = putSineClip(model::TrackID::melody, 220, 8);
    // Set through the controller and read back from the session, so the strips show the same
    // region and section that the engine plays.
    controller().setTrim(model::TrackID::melody, 0.25, 1.0);
    controller().setSection(model::Trim{0.5, 0.75}, model::TrackID::melody);
    const auto state = controller().session().trackState(model::TrackID::melody);

    // The strips on a card, as both presentations show them.
    Gallery gallery;
    auto* card = gallery.add(new CardSurface);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(12);
    const auto onCard = [&](WaveformStrip* strip) {
        stack->addWidget(strip);
        return strip;
    };
    auto makeStrip = [&](bool studio) {
        auto* shown = onCard(new WaveformStrip(model::TrackID::melody, controller().playbackPresentation()));
        shown->setStudio(studio);
        shown->setContext(playing.context);
        shown->setMode(model::SelectionMode::section);
        shown->setSection(state.section);
        shown->setClip(state.clip);
        shown->setFixedWidth(kWidth);
        return shown;
    };
    auto* standard = makeStrip(false);
    auto* studio = makeStrip(true);
    auto* empty = onCard(new WaveformStrip(model::TrackID::bass, controller().playbackPresentation()));
    empty->setStudio(true);
    empty->setFixedWidth(kWidth);
    showWindow(gallery);
    ASSERT_TRUE(
        harness().waitFor([&] { return !studio->envelope().isEmpty() && !standard->envelope().isEmpty(); }));
    // The eight-bar clip lasts 16 s; the region from 0.25 to 1.0 keeps 12 s and six bars, and the
    // section's quarter of the clip is two bars.
    EXPECT_EQ(studio->caption(), QStringLiteral("12.00s · 6.00 bars  ·  section 2 bars"));
    EXPECT_EQ(studio->accessibleName(), "Waveform trim");

    playFor(0.5);
    const auto first = studio->playheadOverlay()->playhead();
    // Playback continues from the first reading and does not start over, so the difference between
    // the two readings is this one second.
    playFor(1.0);
    const auto second = studio->playheadOverlay()->playhead();
    ASSERT_TRUE(first && second);
    // Playback starts at the loop region's start and the playhead moves with the music: 1 s of a 16 s clip.
    EXPECT_NEAR(*first, 0.25 + 0.5 / 16, 0.01);
    EXPECT_NEAR(*second - *first, 1.0 / 16, 0.01);
    EXPECT_EQ(empty->playheadOverlay()->playhead(), std::nullopt);

    // Runs while the screenshots are taken and samples the second playhead reading's position,
    // about 0.344 or 220 px, so the playhead must still be there. The colours are resolved for the
    // scheme passed in.
    auto check = [&](kit::ColorScheme scheme) {
        QWidget& area = *studio->waveformArea();
        const auto accent = kit::StudioPalette::accent.resolve(scheme);
        const auto ink = kit::StudioPalette::primaryText.resolve(scheme);
        const int regionStart = static_cast<int>(kWidth * 0.25);
        EXPECT_TRUE(colorsClose(pixelAt(area, QPoint(regionStart + 1, kMiddle)), accent)) << "start handle";
        EXPECT_TRUE(colorsClose(pixelAt(area, QPoint(static_cast<int>(*second * kWidth) + 1, 10)), ink))
            << "playhead";
        // Outside the loop region the waveform is darkened.
        const QColor shaded = pixelAt(area, QPoint(40, kMiddle));
        // 280 lies inside the loop region, which starts at 160, but before the section, which
        // starts at 320, and clear of the playhead near 220. It is the untinted reference for the
        // shaded and section pixels.
        const QColor open = pixelAt(area, QPoint(280, kMiddle));
        EXPECT_LT(shaded.lightnessF(), open.lightnessF() * 0.9);
        // The section is tinted with the ink: darker in the light scheme, lighter in the dark one.
        const QColor inSection = pixelAt(area, QPoint(400, kMiddle));
        if (scheme == kit::ColorScheme::light)
            EXPECT_LT(inSection.lightnessF(), open.lightnessF() - 0.05);
        else
            EXPECT_GT(inSection.lightnessF(), open.lightnessF() + 0.05);
        // The standard look draws the playhead in translucent white and the handles in the system accent.
        QWidget& standardArea = *standard->waveformArea();
        EXPECT_GT(pixelAt(standardArea, QPoint(static_cast<int>(*second * kWidth) + 1, 10)).lightnessF(),
                  0.75);
        EXPECT_GT(pixelAt(standardArea, QPoint(regionStart + 1, kMiddle)).blueF(), 0.9);
    };
    writeScreenshots(gallery, QStringLiteral("waveform-strip"), [&] { check(kit::currentScheme()); });
}

}  // namespace
}  // namespace velmo::views::track::test
