// The audio library screen over a scripted library client and a controller on the playback harness: its
// bodies (loading, error, empty, list), paging, the first listing abandoned by a quick tab switch, stopping
// the mixer on opening, previews on the null output, loading a clip into a track, and screenshots in both
// schemes.

#include "views/library/StudioAudioLibraryView.h"

#include "LibraryTestSupport.h"
#include "model/AuditionState.h"
#include "platform/NullAudioOutput.h"
#include "support/library/ScriptedLibraryClient.h"
#include "support/signals.h"
#include "views/kit/ActivityIndicator.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioMenu.h"
#include "views/kit/StudioPalette.h"
#include "views/library/LoadMenu.h"
#include "views/library/PreviewPlayhead.h"
#include "views/library/StudioLibraryRow.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

namespace velmo::views::library::test {
namespace {

using velmo::library::AudioLibraryStore;
using velmo::library::AudioPreviewPlayer;
using velmo::test::screens::clickThroughWindow;
using velmo::test::screens::showWindow;
namespace scripted = velmo::library::scripted;

const QString kLoading = QStringLiteral("Loading your audio…");
const QString kEmpty = QStringLiteral(
    "You haven't generated anything yet. Generate a loop in the Mixer and it will show up here.");

QList<gateway::RemoteAsset> numbered(int first, int count) {
    QList<gateway::RemoteAsset> assets;
    for (int index = first; index < first + count; ++index)
        assets.append(libraryAsset(QStringLiteral("a%1").arg(index)));
    return assets;
}

class LibraryScreen : public ScreenTest {
public:
    LibraryScreen() { screen->resize(900, 760); }

    void TearDown() override {
        screen.reset();
        store.reset();
        client->cancelEverything();
        scripted::settle();
        ScreenTest::TearDown();
    }

    void answerList(qint64 total, QList<gateway::RemoteAsset> assets) {
        gateway::RemoteAssetPage page;
        page.total = total;
        page.assets = std::move(assets);
        client->lists.last().answer->give(page);
        scripted::settle();
    }
    void failList(gateway::RequestFailure failure) {
        client->lists.last().answer->give(platform::Unexpected(std::move(failure)));
        scripted::settle();
    }
    // Every download is answered at once with the bytes of a sine at `frequency` lasting `seconds`.
    void answerDownloadsWithSine(double frequency, double seconds) {
        const QByteArray bytes = sineWavBytes(harness.folder(), frequency, seconds);
        client->downloadScript = [bytes](const QString&) -> std::optional<scripted::DownloadResult> {
            return gateway::RemoteAssetAudio{bytes, QStringLiteral("audio/wav")};
        };
    }
    // Scrolls the widget into view as the user would, then clicks it.
    void click(QWidget* widget) {
        screen->scrollArea()->ensureWidgetVisible(widget);
        QApplication::processEvents();
        clickThroughWindow(*widget, widget->rect().center());
    }
    // Chooses the item at `index` of the open Load menu with a click.
    static void chooseLoadItem(LoadMenu* menu, int index) {
        kit::StudioMenu* open = menu->menu();
        ASSERT_NE(open, nullptr);
        ASSERT_EQ(open->actions().size(), 4);
        clickThroughWindow(*open, open->actionGeometry(open->actions().at(index)).center());
    }
    // What the screen shows as its body: the status text, or the number of cards.
    QString body() const {
        if (screen->statusLine()->isVisible())
            return screen->statusText()->text();
        return QStringLiteral("%1 cards").arg(screen->rowViews().size());
    }
    StudioLibraryRow* card(int index) const { return screen->rowViews().at(index); }

    velmo::test::PlaybackHarness harness;
    std::shared_ptr<scripted::Client> client = std::make_shared<scripted::Client>();
    std::unique_ptr<AudioLibraryStore> store = std::make_unique<AudioLibraryStore>(client, 10, 3);
    std::unique_ptr<StudioAudioLibraryView> screen = std::make_unique<StudioAudioLibraryView>(
        harness.controller(), *store,
        std::make_unique<AudioPreviewPlayer>(0.05, std::make_unique<platform::NullAudioOutput>(44100.0)));
};

TEST_F(LibraryScreen, AFirstVisitShowsTheLoadingLineThenTheListingsOutcome) {
    struct Case {
        const char* name;
        std::function<void(LibraryScreen&)> answer;
        QString body;
        bool retry;
    };
    const Case cases[] = {
        {"no assets", [](LibraryScreen& test) { test.answerList(0, {}); }, kEmpty, false},
        {"a failure", [](LibraryScreen& test) { test.failList(gateway::GenerationError::rateLimited()); },
         QStringLiteral("The generation gateway is rate limited."), true},
        {"three assets", [](LibraryScreen& test) { test.answerList(3, numbered(1, 3)); },
         QStringLiteral("3 cards"), false},
    };
    showWindow(*screen);
    EXPECT_EQ(screen->descriptionLabel()->text(),
              QStringLiteral("Every clip you've generated, newest first. Preview one here, drag it into your "
                             "DAW, or load it back into a mixer track."));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->loadPage(1);
        EXPECT_EQ(body(), kLoading);
        c.answer(*this);
        EXPECT_EQ(body(), c.body);
        EXPECT_EQ(screen->retryButton()->isVisible(), c.retry);
        EXPECT_FALSE(screen->statusSpinner()->isVisible());
    }
}

TEST_F(LibraryScreen, RetryAfterAFailedFirstListingShowsTheLoadingLineAgain) {
    showWindow(*screen);
    screen->activated();
    ASSERT_EQ(client->lists.size(), 1);
    EXPECT_EQ(client->lists.at(0).page, 1);
    EXPECT_EQ(client->lists.at(0).pageSize, 10);
    EXPECT_EQ(body(), kLoading);
    EXPECT_TRUE(screen->statusSpinner()->isVisible());
    EXPECT_FALSE(screen->retryButton()->isVisible());

    failList(gateway::GenerationError::authentication());
    EXPECT_EQ(body(), QStringLiteral("Sign in again to generate audio."));
    ASSERT_TRUE(screen->retryButton()->isVisible());
    EXPECT_FALSE(screen->statusSpinner()->isVisible());
    // The message stands on one line with Retry right after it, and wraps only on a narrow screen.
    const int oneLine = QFontMetrics(screen->statusText()->font()).lineSpacing();
    for (const int width : {900, 260}) {
        SCOPED_TRACE(width);
        screen->resize(width, 200);
        QApplication::processEvents();
        QLabel& text = *screen->statusText();
        const QRect retry = screen->retryButton()->geometry();
        EXPECT_EQ(retry.left() - text.geometry().right() - 1, 12);
        EXPECT_LE(retry.right(), screen->width() - 24);
        EXPECT_EQ(text.height() < oneLine * 3 / 2, width == 900) << text.height();
    }
    screen->resize(900, 200);
    velmo::test::screens::writeScreenshots(*screen, QStringLiteral("audio-library-error"));

    click(screen->retryButton());
    ASSERT_EQ(client->lists.size(), 2);
    EXPECT_EQ(client->lists.at(1).page, 1);
    EXPECT_EQ(body(), kLoading);
    answerList(0, {});
    EXPECT_EQ(body(), kEmpty);
    velmo::test::screens::writeScreenshots(*screen, QStringLiteral("audio-library-empty"));
}

TEST_F(LibraryScreen, PagingKeepsTheShownCardsWhileLoadingAndRetryListsThePageLastApplied) {
    showWindow(*screen);
    screen->activated();
    answerList(25, numbered(1, 10));
    EXPECT_EQ(body(), QStringLiteral("10 cards"));
    EXPECT_EQ(screen->rangeLabel()->text(), QStringLiteral("1\u201310 of 25"));
    EXPECT_FALSE(screen->previousButton()->isEnabled());
    EXPECT_TRUE(screen->nextButton()->isEnabled());
    EXPECT_EQ(card(0)->titleLabel()->text(), QStringLiteral("Stem generation"));

    // While a page loads, the cards stay and both buttons wait.
    click(screen->nextButton());
    EXPECT_EQ(client->lists.last().page, 2);
    EXPECT_EQ(body(), QStringLiteral("10 cards"));
    EXPECT_FALSE(screen->previousButton()->isEnabled());
    EXPECT_FALSE(screen->nextButton()->isEnabled());
    answerList(25, numbered(11, 10));
    click(screen->nextButton());
    answerList(25, numbered(21, 5));
    EXPECT_EQ(body(), QStringLiteral("5 cards"));
    EXPECT_EQ(screen->rangeLabel()->text(), QStringLiteral("21\u201325 of 25"));
    EXPECT_TRUE(screen->previousButton()->isEnabled());
    EXPECT_FALSE(screen->nextButton()->isEnabled());
    const qsizetype listings = client->lists.size();
    click(screen->nextButton());
    EXPECT_EQ(client->lists.size(), listings) << "Next past the last page lists nothing";

    // A failed Previous hides the list behind the error; Retry lists page 3, the page still shown.
    click(screen->previousButton());
    EXPECT_EQ(client->lists.last().page, 2);
    // The gateway's words are shown as they are: markup in them stays text, one line of it.
    failList(gateway::GenerationError::upstream(QStringLiteral("<h1>Library offline.</h1>"), true));
    EXPECT_EQ(body(), QStringLiteral("<h1>Library offline.</h1>"));
    EXPECT_LT(screen->statusText()->height(),
              QFontMetrics(screen->statusText()->font()).lineSpacing() * 3 / 2);
    EXPECT_FALSE(screen->listBlock()->isVisible());
    click(screen->retryButton());
    EXPECT_EQ(client->lists.last().page, 3);
    EXPECT_EQ(body(), QStringLiteral("5 cards"));
    EXPECT_FALSE(screen->previousButton()->isEnabled());
    EXPECT_FALSE(screen->nextButton()->isEnabled());
}

TEST_F(LibraryScreen, AFirstListingAbandonedByATabSwitchIsAskedForAgainOnReturn) {
    showWindow(*screen);
    screen->activated();
    ASSERT_EQ(client->lists.size(), 1);
    screen->deactivated();
    EXPECT_FALSE(store->isLoading());
    // A store whose first listing never arrived is not an empty library.
    screen->activated();
    ASSERT_EQ(client->lists.size(), 2);
    EXPECT_EQ(client->lists.at(1).page, 1);
    EXPECT_EQ(body(), kLoading);
    // Nor is one whose first listing failed: the next visit asks again instead of keeping the error.
    failList(gateway::GenerationError::rateLimited());
    screen->deactivated();
    screen->activated();
    ASSERT_EQ(client->lists.size(), 3);
    EXPECT_EQ(client->lists.at(2).page, 1);
    EXPECT_EQ(body(), kLoading);
    answerList(2, numbered(1, 2));
    EXPECT_EQ(body(), QStringLiteral("2 cards"));

    // Once a page has arrived, returning lists nothing and resumes the downloads the departure cancelled.
    screen->deactivated();
    const qsizetype downloads = client->downloads.size();
    EXPECT_EQ(client->runningDownloads(), 0);
    screen->activated();
    EXPECT_EQ(client->lists.size(), 3);
    EXPECT_EQ(client->downloads.size(), downloads + 2);
    EXPECT_EQ(body(), QStringLiteral("2 cards"));
}

TEST_F(LibraryScreen, TextsOfAnyLengthEndInAnEllipsisInsteadOfWideningTheScreen) {
    gateway::RemoteAsset asset = libraryAsset(QStringLiteral("a1"));
    asset.operationType = QStringLiteral("music_generation_with_reference_audio_and_structure_guidance");
    asset.model = QStringLiteral("stable-audio-3-large-experimental-with-extended-context-window-preview");
    showWindow(*screen);
    screen->activated();
    answerList(1, {asset});
    QApplication::processEvents();

    // At the window's narrowest the whole card is on screen, its actions included.
    const QRect shown = screen->scrollArea()->viewport()->rect();
    const StudioLibraryRow& row = *card(0);
    EXPECT_TRUE(shown.contains(QRect(row.mapTo(screen->scrollArea()->viewport(), QPoint(0, 0)), row.size())));
    EXPECT_TRUE(row.detailsLabel()->text().startsWith(QStringLiteral("stable-audio-3-large")));
    EXPECT_TRUE(row.detailsLabel()->text().endsWith(u'…'));
    EXPECT_TRUE(row.titleLabel()->text().startsWith(QStringLiteral("music_generation")));
    // The two share the line without overlapping.
    EXPECT_LT(row.titleLabel()->geometry().right(), row.detailsLabel()->geometry().left());
    EXPECT_LE(QFontMetrics(row.detailsLabel()->font()).horizontalAdvance(row.detailsLabel()->text()),
              row.detailsLabel()->width());

    // Room enough, and both show whole.
    screen->resize(1800, 760);
    QApplication::processEvents();
    EXPECT_EQ(row.titleLabel()->text(), asset.operationType);
    EXPECT_TRUE(row.detailsLabel()->text().startsWith(*asset.model + QStringLiteral(" · 8.00s · ")));
    EXPECT_FALSE(row.detailsLabel()->text().endsWith(u'…'));
}

TEST_F(LibraryScreen, OpeningTheScreenStopsAPlayingMixerWithoutAStopRequest) {
    model::MusicContext music;
    const QString path = harness.privateFolder() + QStringLiteral("/korvandel-loop.wav");
    velmo::test::writeSineFile(path, 220.0, music.seconds());
    ASSERT_TRUE(harness.controller().applyGeneratedClip(
        model::Clip::make(QUrl::fromLocalFile(path), 120.0, music), model::TrackID::drums));
    harness.controller().togglePlayback();
    harness.pump(4096);
    ASSERT_TRUE(harness.engine().isPlaying());
    ASSERT_TRUE(harness.controller().isPlaying());

    screen->activated();
    EXPECT_FALSE(harness.engine().isPlaying());
    EXPECT_FALSE(harness.controller().isPlaying()) << "the tick publishes the stop at once";
    // The host renders silence from now on.
    const auto heard = harness.pump(4096);
    EXPECT_LT(velmo::test::goertzel_amplitude(heard, 220.0, 44100.0), 1e-4);

    // Opening it again while stopped leaves the mixer alone.
    screen->deactivated();
    screen->activated();
    EXPECT_FALSE(harness.engine().isPlaying());
}

TEST_F(LibraryScreen, PreviewsPlayOneAtATimeMoveTheirPlayheadAndStopWhenTheTabIsLeft) {
    answerDownloadsWithSine(440.0, 2.0);
    showWindow(*screen);
    screen->activated();
    answerList(2, numbered(1, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card(1)->previewButton()->isEnabled(); }));

    click(card(0)->previewButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->preview().playingAssetID().has_value(); }));
    EXPECT_EQ(screen->preview().playingAssetID(), QStringLiteral("a1"));
    EXPECT_TRUE(card(0)->isPlaying());
    EXPECT_EQ(card(0)->previewButton()->toolTip(), QStringLiteral("Stop preview"));
    // The null output plays in real time: the playhead leaves the leading edge.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card(0)->playhead()->lineX() > 0.0; }));

    click(card(1)->previewButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->preview().playingAssetID() == QStringLiteral("a2"); }));
    EXPECT_FALSE(card(0)->isPlaying());
    EXPECT_EQ(card(0)->previewButton()->toolTip(), QStringLiteral("Preview this loop"));
    EXPECT_TRUE(card(1)->isPlaying());

    // The playing card's button stops its preview; pressed again, it plays once more.
    click(card(1)->previewButton());
    EXPECT_FALSE(screen->preview().playingAssetID().has_value());
    EXPECT_FALSE(card(1)->playhead()->isVisible());
    EXPECT_EQ(card(1)->previewButton()->toolTip(), QStringLiteral("Preview this loop"));
    click(card(1)->previewButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->preview().playingAssetID() == QStringLiteral("a2"); }));
    EXPECT_EQ(card(1)->previewButton()->toolTip(), QStringLiteral("Stop preview"));

    screen->deactivated();
    EXPECT_FALSE(screen->preview().playingAssetID().has_value());
    EXPECT_EQ(screen->preview().progress()->fraction(), 0.0);
    EXPECT_FALSE(card(1)->isPlaying());
}

TEST_F(LibraryScreen, LoadingACardPutsItsClipAndItsPromptOnTheChosenTrackWhereItIsHeard) {
    answerDownloadsWithSine(330.0, 8.0);
    showWindow(*screen);
    screen->activated();
    gateway::RemoteAsset asset = libraryAsset(QStringLiteral("a1"));
    // Recorded at 120 BPM in 4/4 over 4 bars: placed with exactly that context.
    asset.musicContext = model::MusicContext{120.0, model::MusicalKey::d, model::MusicalScale::major, 4, 4};
    asset.starred = true;
    gateway::RemoteAsset unprompted = libraryAsset(QStringLiteral("a2"));
    unprompted.prompt.reset();
    answerList(1, {asset, unprompted});
    ASSERT_TRUE(QTest::qWaitFor([&] { return card(1)->loadMenu()->isEnabled(); }));
    harness.controller().updateTrack(
        model::TrackID::bass, [](model::TrackState& state) { state.prompt = "typed for another clip"; });

    // The card takes the prompt of the clip it now holds, and loses it for a clip that has none.
    click(card(1)->loadMenu());
    chooseLoadItem(card(1)->loadMenu(), 1);
    EXPECT_EQ(harness.controller().session().trackState(model::TrackID::bass).prompt, QString());
    click(card(0)->loadMenu());
    chooseLoadItem(card(0)->loadMenu(), 1);

    const model::TrackState bass = harness.controller().session().trackState(model::TrackID::bass);
    ASSERT_TRUE(bass.clip.has_value());
    EXPECT_EQ(bass.prompt, *asset.prompt);
    EXPECT_EQ(bass.clip->serverAssetID, QStringLiteral("a1"));
    EXPECT_EQ(bass.clip->context, *asset.musicContext);
    EXPECT_TRUE(bass.clip->starred);
    EXPECT_NE(bass.clip->fileURL, store->rows().at(0).localURL) << "the track owns a copy";
    EXPECT_TRUE(QFile::exists(store->rows().at(0).localURL->toLocalFile()));

    harness.controller().togglePlayback();
    const auto heard = harness.pump(44100);
    EXPECT_GT(velmo::test::goertzel_amplitude(heard, 330.0, 44100.0), 0.1);
}

TEST_F(LibraryScreen, ARefusedLoadStopsThePreviewAndLeavesNoCopyBehind) {
    answerDownloadsWithSine(330.0, 8.0);
    showWindow(*screen);
    screen->activated();
    answerList(1, numbered(1, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card(0)->previewButton()->isEnabled(); }));
    const model::TrackState melodyBefore = harness.controller().session().trackState(model::TrackID::melody);

    // The controller refuses a track that is generating, and one whose variations are on audition; only
    // the first is disabled in the Load menu, so the second is refused after the user chose it there.
    harness.controller().updateTrack(model::TrackID::drums, [](model::TrackState& state) {
        state.status = model::GenerationStatus::generating();
    });
    harness.controller().updateSession([&](model::MixerSession& session) {
        session.audition = model::AuditionState::begin(
            model::TrackID::melody,
            model::Clip::make(QUrl::fromLocalFile(QStringLiteral("/nonexistent/original.wav")), 120.0,
                              session.music));
    });
    const QSet<QString> before = harness.temporaryFiles();
    for (const model::TrackID track : {model::TrackID::drums, model::TrackID::melody}) {
        SCOPED_TRACE(model::rawValue(track).toStdString());
        click(card(0)->previewButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->preview().playingAssetID().has_value(); }));
        if (track == model::TrackID::drums) {
            screen->loadRow(store->rows().at(0), track);
        } else {
            click(card(0)->loadMenu());
            ASSERT_TRUE(card(0)->loadMenu()->menu()->actions().at(2)->isEnabled());
            chooseLoadItem(card(0)->loadMenu(), 2);
        }
        EXPECT_FALSE(screen->preview().playingAssetID().has_value());
        EXPECT_EQ(harness.temporaryFiles(), before);
    }
    EXPECT_FALSE(harness.controller().session().trackState(model::TrackID::drums).clip.has_value());
    EXPECT_EQ(harness.controller().session().trackState(model::TrackID::melody).clip, melodyBefore.clip);
    // A refused clip's prompt does not reach the card either.
    EXPECT_EQ(harness.controller().session().trackState(model::TrackID::melody).prompt, melodyBefore.prompt);
}

TEST_F(LibraryScreen, ScreenshotsShowCardsInEveryDownloadState) {
    QFile beat(writeBeatFile(harness.folder() + QStringLiteral("/beat.wav"), 8.0).toLocalFile());
    ASSERT_TRUE(beat.open(QIODevice::ReadOnly));
    const QByteArray bytes = beat.readAll();
    // On page 2, a11 and a14 arrive, a12 keeps downloading, a13 fails.
    client->downloadScript = [bytes](const QString& id) -> std::optional<scripted::DownloadResult> {
        if (id == QLatin1String("a13"))
            return platform::Unexpected(gateway::RequestFailure(gateway::GenerationError::rateLimited()));
        if (id == QLatin1String("a12"))
            return std::nullopt;
        return gateway::RemoteAssetAudio{bytes, QStringLiteral("audio/wav")};
    };
    QList<gateway::RemoteAsset> assets = numbered(11, 4);
    assets[0].finalPrompt = QStringLiteral("Dusty breakbeat, 120 BPM, vinyl crackle, warm tape saturation");
    assets[1].operationType = QStringLiteral("music_variation");
    assets[1].model = QStringLiteral("elevenlabs");
    // Longer than two lines: the card shows the first two and ends the second with an ellipsis.
    assets[1].prompt = QStringLiteral(
        "Slow lo-fi hip hop groove with a lazy swung kick and a soft rim click, dusty vinyl crackle, a warm "
        "Rhodes chord stab on every other bar, a round sub bass that follows the root, tape wow and flutter, "
        "and a distant rain ambience fading in and out under everything");
    assets[2].operationType = QStringLiteral("music_transform");
    assets[3].durationSeconds = 0.5;
    assets[3].starred = true;
    assets[3].model.reset();
    screen->resize(900, 820);
    showWindow(*screen);
    screen->activated();
    answerList(14, numbered(1, 10));
    click(screen->nextButton());
    answerList(14, assets);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card(3)->previewButton()->isEnabled(); }));
    EXPECT_EQ(screen->rangeLabel()->text(), QStringLiteral("11\u201314 of 14"));
    EXPECT_TRUE(screen->previousButton()->isEnabled());
    EXPECT_FALSE(screen->nextButton()->isEnabled());
    click(card(0)->previewButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return card(0)->playhead()->lineX() > 20.0; }));
    screen->preview().progress()->update(0.35);
    QTest::qWait(200);

    const auto [light, dark] =
        velmo::test::screens::writeScreenshots(*screen, QStringLiteral("audio-library"));
    // The canvas behind the list in each scheme, at the screen's top-left corner.
    EXPECT_TRUE(
        velmo::test::screens::colorsClose(light.pixelColor(4, 4), kit::StudioPalette::background.light));
    EXPECT_TRUE(
        velmo::test::screens::colorsClose(dark.pixelColor(4, 4), kit::StudioPalette::background.dark));
    EXPECT_TRUE(card(2)->retryButton()->isVisible());
    EXPECT_TRUE(card(1)->preparingIndicator()->isVisible());
    EXPECT_FALSE(card(3)->loadMenu()->isEnabled());
}

}  // namespace
}  // namespace velmo::views::library::test
