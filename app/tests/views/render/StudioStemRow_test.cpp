// One render row for every stem status, and the change key that decides when the render store syncs.

#include "views/render/StudioStemRow.h"

#include "views/kit/StudioButton.h"
#include "views/library/LibraryTestSupport.h"
#include "views/render/RenderChangeKey.h"
#include "views/render/StemStatusBadge.h"
#include "views/render/StemWaveform.h"

#include <QLabel>

#include <QTest>
#include <limits>

namespace velmo::views::render::test {
namespace {

using kit::StudioButton;
using kit::StudioPalette;
using library::test::ScreenTest;
using velmo::render::RenderOutput;
using velmo::test::screens::colorsClose;
using velmo::test::screens::grabImage;
using velmo::test::screens::showWindow;
using Kind = RenderOutput::Status::Kind;

// One melody row on its own, with no store or controller: the tests hand it a clip and an output
// through setState() and read back what it shows.
class StemRow : public ScreenTest {
protected:
    // The members are already built when this body runs, so the directory exists before the loop
    // is written into it. At 120 bpm the 8-second loop is 16 beats long.
    StemRow() {
        clip = model::Clip::make(
            library::test::writeBeatFile(directory.filePath(QStringLiteral("loop.wav")), 8.0), 120.0,
            model::MusicContext{});
        // Only a path: nothing is written there. The row's ready look therefore has to follow from
        // the output carrying a URL, not from a file being on disk.
        stem = QUrl::fromLocalFile(directory.filePath(QStringLiteral("stem.wav")));
        row.resize(720, 110);
    }

    // The length is 8 seconds whatever the status, so the detail line can be compared with one
    // fixed text in all cases. Without `withFile` the URL stays unset, which is how a ready output
    // that cannot be dragged is made.
    RenderOutput output(RenderOutput::Status status, bool withFile = false) const {
        RenderOutput result;
        result.status = status;
        result.fingerprint = QStringLiteral("f");
        result.durationSeconds = 8.0;
        if (withFile)
            result.fileURL = stem;
        return result;
    }
    // The colour role the badge's text is drawn in: of the three badge colours, the one some pixel of the
    // badge comes closest to (the text is the only thing it draws; its thin strokes are antialiased).
    const kit::ColorRole* badgeColor(platform::ColorScheme scheme) {
        const QImage image = grabImage(*row.badge());
        const kit::ColorRole* roles[] = {&StudioPalette::secondaryText, &StudioPalette::accent, &kSystemRed};
        const kit::ColorRole* closest = nullptr;
        // Starting from the largest int lets the first pixel compared set a result, whatever its
        // distance.
        int best = std::numeric_limits<int>::max();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                for (const kit::ColorRole* role : roles) {
                    const QColor color = role->resolve(scheme);
                    // Distance is the sum of the channel differences, 0 for an exact match. A
                    // stroke's solid core comes close to 0 for its own role, while its blended
                    // edges lie further off and lose.
                    const int distance = std::abs(pixel.red() - color.red()) +
                                         std::abs(pixel.green() - color.green()) +
                                         std::abs(pixel.blue() - color.blue());
                    // A strict comparison: on a tie the role found first is kept.
                    if (distance < best) {
                        best = distance;
                        closest = role;
                    }
                }
            }
        }
        return closest;
    }

    // Declared first and so destroyed last, after the row that may still be showing the loop
    // stored in it.
    QTemporaryDir directory;
    model::Clip clip;
    QUrl stem;
    // Melody is the third track, which is why the title below reads "Track 3".
    StudioStemRow row{model::TrackID::melody};
};

TEST_F(StemRow, EveryStatusShowsItsBadgeItsActionAndOnlyAReadyFileDrags) {
    struct Case {
        RenderOutput::Status status;
        // Tells the two ready cases apart: badge and button are the same, but only the one with a
        // file is highlighted and offers a drag.
        bool withFile;
        QString badge;
        const kit::ColorRole* color;
        // The leading "·" is a marker for this table alone: it says that the text belongs to the
        // progress label, and it is cut off before comparing.
        QString action;  // the button's title, or the progress text after "·"
        // Empty means that the row has no button at all, not a hidden or disabled one.
        std::optional<StudioButton::Kind> buttonKind;
        bool readyLook;
    };
    const Case cases[] = {
        {Kind::empty, false, "EMPTY", &StudioPalette::secondaryText, "", std::nullopt, false},
        {Kind::needsRender, false, "NEEDS RENDER", &StudioPalette::secondaryText, "Render",
         StudioButton::Kind::primary, false},
        {Kind::queued, false, "QUEUED", &StudioPalette::secondaryText, "·Queued…", std::nullopt, false},
        {Kind::rendering, false, "RENDERING", &StudioPalette::secondaryText, "·Printing…", std::nullopt,
         false},
        {Kind::ready, true, "READY", &StudioPalette::accent, "Re-render", StudioButton::Kind::secondary,
         true},
        {Kind::ready, false, "READY", &StudioPalette::accent, "Re-render", StudioButton::Kind::secondary,
         false},
        {RenderOutput::Status::failed(QStringLiteral("Disk full.")), false, "FAILED", &kSystemRed, "Retry",
         StudioButton::Kind::secondary, false},
    };
    // Needed for the visibility checks: a child's isVisible() is false as long as its window is
    // not shown.
    showWindow(row);
    for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        useScheme(scheme);
        // One row goes through all cases in both schemes, so each setState() also has to undo the
        // state before it. The dark round, for example, starts with the empty case right after the
        // failed one, and the Retry button must be gone.
        for (const Case& c : cases) {
            SCOPED_TRACE((c.badge + (c.withFile ? " with a file" : "") +
                          (scheme == platform::ColorScheme::dark ? " dark" : " light"))
                             .toStdString());
            row.setState(clip, output(c.status, c.withFile));
            EXPECT_EQ(row.badge()->text(), c.badge);
            EXPECT_EQ(badgeColor(scheme), c.color);
            // Asked for again in each case, because the row may have dropped or replaced its
            // button in setState().
            StudioButton* button = row.actionButton();
            if (c.buttonKind) {
                ASSERT_NE(button, nullptr);
                EXPECT_EQ(button->text(), c.action);
                EXPECT_EQ(button->kind(), *c.buttonKind);
                EXPECT_TRUE(button->isEnabled()) << "row buttons are never disabled";
            } else {
                EXPECT_EQ(button, nullptr);
            }
            // Progress and button exclude each other in the table: "·Queued…" shows the block and
            // has no button, "Render" has a button and hides the block.
            EXPECT_EQ(row.progressBlock()->isVisible(), c.action.startsWith(u'·'));
            if (c.action.startsWith(u'·')) {
                EXPECT_EQ(row.progressLabel()->text(), c.action.mid(1));
            }
            EXPECT_EQ(row.isHighlighted(), c.readyLook);
            // Dimming is the exact opposite of the ready look, so a ready output without its file
            // is still drawn dimmed.
            EXPECT_EQ(row.waveform()->isDimmed(), !c.readyLook);
            EXPECT_EQ(row.toolTip(),
                      c.readyLook ? QStringLiteral("Drag this stem into Ableton or Finder") : QString());
            EXPECT_EQ(row.detailLabel()->text(), QStringLiteral("8.00s · 44.1 kHz · 32-bit float · Stereo"));
        }
    }
}

TEST_F(StemRow, ATrackWithoutAClipSaysWhereLoopsComeFrom) {
    showWindow(row);
    EXPECT_EQ(row.titleLabel()->text(), QStringLiteral("Track 3"));
    // No clip and a default output: the row has no length to state, so the detail line is a dash
    // and the waveform's place holds a hint instead.
    row.setState(std::nullopt, {});
    EXPECT_EQ(row.badge()->text(), QStringLiteral("EMPTY"));
    EXPECT_EQ(row.detailLabel()->text(), QStringLiteral("—"));
    EXPECT_EQ(row.waveform()->caption(), QStringLiteral("Generate a loop in the Mixer to export it"));
    EXPECT_EQ(row.actionButton(), nullptr);

    // A clip without an output yet: the store's length of 0 and a dimmed, loading waveform.
    row.setState(clip, {});
    EXPECT_EQ(row.detailLabel()->text(), QStringLiteral("0.00s · 44.1 kHz · 32-bit float · Stereo"));
    EXPECT_EQ(row.waveform()->caption(), QString());
    // The envelope is filled in later, from the loop written by the fixture. It must be there
    // before the next step, or the check for clearing would pass on a picture that was never
    // drawn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !row.waveform()->envelope().isEmpty(); }));
    // Another clip empties the picture at once.
    row.setState(model::Clip::make(clip.fileURL, 120.0, clip.context), {});
    EXPECT_TRUE(row.waveform()->envelope().isEmpty());
}

TEST(RenderChangeKey, MovesExactlyWithWhatAStemIsMadeFrom) {
    model::MixerSession session = model::MixerSession::defaultSession();
    const model::TrackEffectTable effects = model::defaultEffects();
    // One part per track in track order, joined by "#". A track without a clip adds just "empty",
    // with none of its gain or effects.
    EXPECT_EQ(renderChangeKey(session, effects),
              QStringLiteral("drums:empty#bass:empty#melody:empty#texture:empty"));
    session.tracks[model::TrackID::bass].clip =
        model::Clip::make(QUrl::fromLocalFile(QStringLiteral("/tmp/loop.wav")), 120.0, model::MusicContext{});
    // The key that all cases below are measured against. Only the bass part differs from the empty
    // session, so the parts before and after it must be unchanged.
    const QString withClip = renderChangeKey(session, effects);
    EXPECT_TRUE(withClip.startsWith(QStringLiteral("drums:empty#")));
    EXPECT_TRUE(withClip.endsWith(QStringLiteral("#melody:empty#texture:empty")));

    // `change` edits copies of the session and the effects, and `moves` tells whether the key must
    // then differ from `withClip`.
    struct Case {
        const char* name;
        std::function<void(model::MixerSession&, model::TrackEffectTable&)> change;
        bool moves;
    };
    // What would alter the printed audio moves the key: gain, trim, tempo and the track's own
    // effects. Prompt, mute, solo and musical key do not. An effect on drums does not either,
    // since drums has no clip here and its part stays "drums:empty".
    const Case cases[] = {
        {"prompt", [](auto& s, auto&) { s.tracks[model::TrackID::bass].prompt = QStringLiteral("funk"); },
         false},
        {"mute", [](auto& s, auto&) { s.tracks[model::TrackID::bass].muted = true; }, false},
        {"solo", [](auto& s, auto&) { s.tracks[model::TrackID::bass].soloed = true; }, false},
        {"key", [](auto& s, auto&) { s.music.key = model::MusicalKey::e; }, false},
        {"gain", [](auto& s, auto&) { s.tracks[model::TrackID::bass].gain = 0.5; }, true},
        {"trim",
         [](auto& s, auto&) {
             // The clip can be reached without a check because bass was given one above, and each
             // case starts from a copy of that session.
             s.tracks[model::TrackID::bass].clip->trim = {0.25, 0.75};
         },
         true},
        {"tempo", [](auto& s, auto&) { s.music.bpm = 100.0; }, true},
        {"effect", [](auto&, auto& e) { e[model::TrackID::bass][0].enabled = true; }, true},
        {"another clip's effect", [](auto&, auto& e) { e[model::TrackID::drums][0].enabled = true; }, false},
    };
    for (const Case& c : cases) {
        // Fresh copies for each case, so one change cannot add to the next and hide a key that
        // failed to move.
        model::MixerSession changed = session;
        model::TrackEffectTable changedEffects = effects;
        c.change(changed, changedEffects);
        EXPECT_EQ(renderChangeKey(changed, changedEffects) != withClip, c.moves) << c.name;
    }
}

}  // namespace
}  // namespace velmo::views::render::test
