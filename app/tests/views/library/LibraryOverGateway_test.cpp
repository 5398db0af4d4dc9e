// The audio library screen end to end over the real gateway client and the fake TLS gateway: the listing,
// the downloads that enable a card's preview and Load, a star that travels as a request, and a failed
// listing shown in the gateway's words until Retry finds an empty library.

#include "views/library/StudioAudioLibraryView.h"

#include "LibraryTestSupport.h"
#include "fakes/gateway/FakeGateway.h"
#include "gateway/GatewayGenerationClient.h"
#include "library/GenerationLibraryClient.h"
#include "platform/NullAudioOutput.h"
#include "support/gateway/GatewayTestSupport.h"
#include "views/kit/StudioButton.h"
#include "views/library/LoadMenu.h"
#include "views/library/StudioLibraryRow.h"
#include "views/track/WaveformStarButton.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QScrollArea>
#include <QTest>
#include <QThreadPool>

namespace velmo::views::library::test {
namespace {

using gateway::fake::Response;

// Store, gateway client and screen run as they are, and only the server's answers are scripted. A
// test sets its routes first, then calls openScreen(), whose activation asks for the listing.
// Replies arrive through the event loop, so the tests poll with qWaitFor before they read the
// widgets or the requests the server recorded. This text is compared whole, so it has to match the
// screen's wording exactly.
const QString kEmpty = QStringLiteral(
    "You haven't generated anything yet. Generate a loop in the Mixer and it will show up here.");

// The screen over the real gateway client, which talks TLS to the fake gateway on the loopback.
class LibraryScreenOverGateway : public ::testing::Test {
protected:
    void TearDown() override {
        // The screen was built on a reference to the store, so it goes first. Waiting for the pool
        // then lets background work end before the harness, server and network are destroyed.
        screen.reset();
        store.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Builds the screen once the routes are in place, shows it and opens the tab.
    void openScreen() {
        // The client is handed a raw pointer to `network`, which is declared before it and
        // therefore destroyed after it.
        client = std::make_shared<gateway::GatewayGenerationClient>(
            server.url("/"), gateway::fake::ScriptedTokenProvider::withToken("tok"), &network);
        store = std::make_unique<velmo::library::AudioLibraryStore>(velmo::library::libraryClientFor(client));
        // The null output lets the preview player be built without a sound device.
        screen = std::make_unique<StudioAudioLibraryView>(
            harness.controller(), *store,
            std::make_unique<velmo::library::AudioPreviewPlayer>(
                0.05, std::make_unique<platform::NullAudioOutput>(44100.0)));
        screen->resize(900, 500);
        velmo::test::screens::showWindow(*screen);
        // The screen is laid out and visible by now, so the tests can read visibility and click as
        // soon as the replies are in.
        screen->activated();
    }
    void click(QWidget* widget) {
        // A widget scrolled out of the viewport could not be hit by a click through the window.
        // The events are processed so that the scroll has taken effect before the position is
        // worked out.
        screen->scrollArea()->ensureWidgetVisible(widget);
        QApplication::processEvents();
        velmo::test::screens::clickThroughWindow(*widget, widget->rect().center());
    }

    velmo::test::PlaybackHarness harness;
    gateway::fake::Gateway server;
    // Members are destroyed in reverse order, so this manager outlives the client, the store and
    // the screen.
    QNetworkAccessManager network;
    std::shared_ptr<gateway::GatewayGenerationClient> client;
    std::unique_ptr<velmo::library::AudioLibraryStore> store;
    std::unique_ptr<StudioAudioLibraryView> screen;
};

TEST_F(LibraryScreenOverGateway, ListsDownloadsAndStarsThroughTheGateway) {
    QJsonArray assets;
    // The two ids also name the download routes below; a card's Load is enabled only after its
    // audio has arrived.
    for (const char* id : {"asset-1", "asset-2"}) {
        assets.append(QJsonObject{{"assetId", id},
                                  {"operationType", "music_variation"},
                                  {"createdAt", "2024-05-01T12:34:56Z"},
                                  {"contentType", "audio/wav"},
                                  {"model", "music_v2"},
                                  {"prompt", QStringLiteral("Loop %1").arg(id)},
                                  {"durationSeconds", 8.0}});
    }
    // The route is given without a query, yet it answers the request for page=1&pageSize=10 that
    // is checked further down.
    server.route("GET", "/api/assets", Response::json(200, QJsonObject{{"assets", assets}, {"total", 2}}));
    // The file lasts 8 seconds, in agreement with the listed durationSeconds, and its bytes serve
    // both downloads.
    QFile beat(writeBeatFile(harness.folder() + QStringLiteral("/beat.wav"), 8.0).toLocalFile());
    ASSERT_TRUE(beat.open(QIODevice::ReadOnly));
    const QByteArray audio = beat.readAll();
    server.route("GET", "/api/assets/asset-1", Response::raw(200, "audio/wav", audio));
    server.route("GET", "/api/assets/asset-2", Response::raw(200, "audio/wav", audio));
    // Only the second asset has a PATCH route, since that is the one starred; 204 answers without
    // a body.
    server.route("PATCH", "/api/assets/asset-2", Response::raw(204, QByteArray(), QByteArray()));
    openScreen();

    // The size is tested first because at(1) needs two rows. The wait then covers both the listing
    // and the second card's download.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return screen->rowViews().size() == 2 && screen->rowViews().at(1)->loadMenu()->isEnabled(); },
        30'000));
    const StudioLibraryRow* second = screen->rowViews().at(1);
    EXPECT_EQ(second->titleLabel()->text(), QStringLiteral("Variation"));
    // Only the start is compared, as the date at the end depends on the machine's time zone.
    EXPECT_TRUE(second->detailsLabel()->text().startsWith(QStringLiteral("ElevenLabs Music v2 · 8.00s · ")));
    EXPECT_EQ(screen->rangeLabel()->text(), QStringLiteral("1\u20132 of 2"));
    // The first request asks for page 1 with ten assets a page.
    EXPECT_EQ(server.requests().first().target, "/api/assets?page=1&pageSize=10");

    click(second->starButton());
    EXPECT_TRUE(second->starButton()->isStarred()) << "the star shows at once";
    // The star changes before the server hears of it, so the request itself has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(
                server.requests().begin(), server.requests().end(),
                [](const loopback::RecordedRequest& request) { return request.method == "PATCH"; });
        },
        30'000));
    // The star must still be set once the request has gone out.
    EXPECT_TRUE(second->starButton()->isStarred());
}

TEST_F(LibraryScreenOverGateway, AFailedListingShowsTheGatewaysWordsAndRetryFindsAnEmptyLibrary) {
    // The body's "slow down" is not what the user reads: status 429 leads to the rate limit
    // sentence expected below.
    server.route("GET", "/api/assets", Response::json(429, QJsonObject{{"error", "slow down"}}));
    openScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->retryButton()->isVisible(); }, 30'000));
    EXPECT_EQ(screen->statusText()->text(), QStringLiteral("The generation gateway is rate limited."));
    EXPECT_FALSE(screen->listBlock()->isVisible());

    // The route is replaced before the click; otherwise Retry would meet the 429 again.
    server.route("GET", "/api/assets",
                 Response::json(200, QJsonObject{{"assets", QJsonArray()}, {"total", 0}}));
    click(screen->retryButton());
    // Read straight after the click, before the wait below gives the new reply time to arrive.
    EXPECT_EQ(screen->statusText()->text(), QStringLiteral("Loading your audio…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->statusText()->text() == kEmpty; }, 30'000));
    EXPECT_FALSE(screen->retryButton()->isVisible());
    // One request for the failed listing and one for Retry: the client must not repeat a 429 on
    // its own.
    EXPECT_EQ(server.requestsTo("/api/assets").size(), 2);
}

}  // namespace
}  // namespace velmo::views::library::test
