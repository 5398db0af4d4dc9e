// A candidate's small waveform: its picture per clip, loaded only while shown, stale loads dropped, and the
// playhead only while the candidate is the one playing on the real engine.

#include "support/track/MixerViewTestSupport.h"

#include "views/track/PlatformColors.h"
#include "views/track/TrackPlayheadOverlay.h"
#include "views/track/VariantWaveform.h"
#include "views/track/WaveformClipMenu.h"
#include "views/track/WaveformStarButton.h"
#include "waveform/WaveformEnvelope.h"

#include <QHBoxLayout>
#include <QTest>

namespace velmo::views::track::test {
namespace {

using namespace velmo::test::track;

constexpr auto kTrack = model::TrackID::bass;

class VariantWaveformTest : public MixerViewTest {};

TEST_F(VariantWaveformTest, ANewCandidateClearsThePictureAtOnceAndALateLoadForTheOldOneIsDropped) {
    const model::Clip first = makeSineClip(220, 4);
    const QString shortPath = harness().privateFolder() + "/short.wav";
    const model::Clip second =
        model::Clip::make(velmo::test::writeSineFile(shortPath, 440, 0.01), 120, first.context);
    VariantWaveform waveform(kTrack, controller().playbackPresentation());
    waveform.resize(300, VariantWaveform::kHeight);
    showWindow(waveform);
    EXPECT_EQ(waveform.height(), 40);

    waveform.setClip(first);
    ASSERT_TRUE(harness().waitFor([&] { return !waveform.envelope().isEmpty(); }));
    EXPECT_EQ(waveform.envelope().size(), waveform::kWaveformBins);

    waveform.setClip(first);  // the same candidate again: nothing reloads
    EXPECT_EQ(waveform.envelope().size(), waveform::kWaveformBins);

    // Back and forth before the loads finish: only the last candidate's picture arrives.
    waveform.setClip(second);
    EXPECT_TRUE(waveform.envelope().isEmpty()) << "the old picture goes at once";
    waveform.setClip(first);
    waveform.setClip(second);
    ASSERT_TRUE(harness().waitFor([&] { return !waveform.envelope().isEmpty(); }));
    QTest::qWait(200);
    EXPECT_EQ(waveform.envelope().size(), 441);
}

TEST_F(VariantWaveformTest, ACandidateIsDecodedOnlyWhileItsWaveformIsShown) {
    const model::Clip clip = makeSineClip(220, 4);
    // A file of 441 frames gives an envelope of 441 bins, told apart from the first clip's 1,024.
    const model::Clip other = model::Clip::make(
        velmo::test::writeSineFile(harness().privateFolder() + "/short.wav", 440, 0.01), 120, clip.context);
    VariantWaveform waveform(kTrack, controller().playbackPresentation());
    waveform.resize(300, VariantWaveform::kHeight);

    // Handed a clip while hidden: nothing loads.
    waveform.setClip(clip);
    QTest::qWait(300);
    EXPECT_TRUE(waveform.envelope().isEmpty());

    // Shown: it loads.
    showWindow(waveform);
    ASSERT_TRUE(harness().waitFor([&] { return !waveform.envelope().isEmpty(); }));
    EXPECT_EQ(waveform.envelope().size(), waveform::kWaveformBins);

    // Hidden right after being handed a new clip: the load is dropped and no picture arrives.
    waveform.setClip(other);
    waveform.hide();
    QTest::qWait(300);
    EXPECT_TRUE(waveform.envelope().isEmpty());

    // Shown again: the clip it holds now loads.
    waveform.show();
    ASSERT_TRUE(harness().waitFor([&] { return !waveform.envelope().isEmpty(); }));
    EXPECT_EQ(waveform.envelope().size(), 441);
}

TEST_F(VariantWaveformTest, OnlyThePlayingCandidateShowsTheMovingPlayheadAndHidingItKeepsThePicture) {
    const model::Clip playing = putSineClip(kTrack, 110, 4);
    const model::Clip other = makeSineClip(330, 4);
    Gallery gallery;
    auto* row = gallery.add(new QWidget);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* shown = new VariantWaveform(kTrack, controller().playbackPresentation());
    auto* quiet = new VariantWaveform(kTrack, controller().playbackPresentation());
    for (auto* waveform : {shown, quiet}) {
        waveform->setFixedWidth(300);
        layout->addWidget(waveform);
    }
    shown->setClip(playing);
    shown->setShowsPlayhead(true);
    quiet->setClip(other);
    // The chips that sit over a track's waveform, shown beside the candidates for review.
    auto* chips = gallery.add(new QWidget);
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    auto* star = new WaveformStarButton;
    star->setStarred(true);
    auto* menu = new WaveformClipMenu;
    model::Clip starred = playing;
    starred.starred = true;
    menu->setClip(starred);
    chipRow->addWidget(star);
    chipRow->addWidget(menu);
    chipRow->addWidget(new WaveformClipMenu);
    showWindow(gallery);
    ASSERT_TRUE(
        harness().waitFor([&] { return !shown->envelope().isEmpty() && !quiet->envelope().isEmpty(); }));

    playFor(1.0);
    const auto at = shown->playheadOverlay()->playhead();
    ASSERT_TRUE(at);
    EXPECT_NEAR(*at, 1.0 / 8, 0.01);  // 1 s into an 8 s clip
    EXPECT_TRUE(shown->playheadOverlay()->isVisible());
    EXPECT_FALSE(quiet->playheadOverlay()->isVisible());
    // The line in the primary label colour over the waveform, beside a plain stretch of the same waveform.
    const int x = static_cast<int>(*at * 300) + 1;
    const QPoint line(x, VariantWaveform::kHeight / 2);
    const QPoint beside(x + 6, VariantWaveform::kHeight / 2);
    writeScreenshots(gallery, QStringLiteral("variant-waveform"), [&] {
        const QColor primary = PlatformColors::primaryLabel.resolve(kit::currentScheme());
        EXPECT_TRUE(colorsClose(pixelAt(*shown, line), composite(primary, pixelAt(*shown, beside)), 3));
        EXPECT_TRUE(colorsClose(pixelAt(*quiet, line), pixelAt(*quiet, beside), 3)) << "no playhead";
    });

    const auto envelope = shown->envelope();
    shown->setShowsPlayhead(false);
    EXPECT_FALSE(shown->playheadOverlay()->isVisible());
    EXPECT_EQ(shown->envelope(), envelope);
}

}  // namespace
}  // namespace velmo::views::track::test
