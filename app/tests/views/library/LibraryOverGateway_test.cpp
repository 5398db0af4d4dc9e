// The audio library screen end to end over the real gateway client and the fake TLS gateway: the listing,
// the downloads that enable a card's preview and Load, and a star that travels as a request.

#include "views/library/StudioAudioLibraryView.h"

#include "LibraryTestSupport.h"
#include "gateway/GatewayGenerationClient.h"
#include "library/GenerationLibraryClient.h"
#include "platform/NullAudioOutput.h"
#include "support/gateway/FakeGateway.h"
#include "support/gateway/GatewayTestSupport.h"
#include "views/library/LoadMenu.h"
#include "views/library/StudioLibraryRow.h"
#include "views/mixer/WaveformStarButton.h"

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

TEST(LibraryScreenOverGateway, ListsDownloadsAndStarsThroughTheGateway) {
    velmo::test::PlaybackHarness harness;
    gateway::fake::Gateway server;
    QJsonArray assets;
    for (const char* id : {"asset-1", "asset-2"}) {
        assets.append(QJsonObject{{"assetId", id},
                                  {"operationType", "music_variation"},
                                  {"createdAt", "2024-05-01T12:34:56Z"},
                                  {"contentType", "audio/wav"},
                                  {"model", "music_v2"},
                                  {"prompt", QStringLiteral("Loop %1").arg(id)},
                                  {"durationSeconds", 8.0}});
    }
    server.route("GET", "/api/assets", Response::json(200, QJsonObject{{"assets", assets}, {"total", 2}}));
    QFile beat(writeBeatFile(harness.folder() + QStringLiteral("/beat.wav"), 8.0).toLocalFile());
    ASSERT_TRUE(beat.open(QIODevice::ReadOnly));
    const QByteArray audio = beat.readAll();
    server.route("GET", "/api/assets/asset-1", Response::raw(200, "audio/wav", audio));
    server.route("GET", "/api/assets/asset-2", Response::raw(200, "audio/wav", audio));
    server.route("PATCH", "/api/assets/asset-2", Response::raw(204, QByteArray(), QByteArray()));

    QNetworkAccessManager network;
    auto client = std::make_shared<gateway::GatewayGenerationClient>(
        server.url("/"), gateway::fake::ScriptedTokenProvider::withToken("tok"), &network);
    auto store =
        std::make_unique<velmo::library::AudioLibraryStore>(velmo::library::libraryClientFor(client));
    auto screen = std::make_unique<StudioAudioLibraryView>(
        harness.controller(), *store,
        std::make_unique<velmo::library::AudioPreviewPlayer>(
            0.05, std::make_unique<platform::NullAudioOutput>(44100.0)));
    screen->resize(900, 500);
    velmo::test::screens::showWindow(*screen);
    screen->activated();

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return screen->rowViews().size() == 2 && screen->rowViews().at(1)->loadMenu()->isEnabled(); },
        30'000));
    const StudioLibraryRow* second = screen->rowViews().at(1);
    EXPECT_EQ(second->titleLabel()->text(), QStringLiteral("Variation"));
    EXPECT_TRUE(second->detailsLabel()->text().startsWith(QStringLiteral("ElevenLabs Music v2 · 8.00s · ")));
    EXPECT_EQ(screen->rangeLabel()->text(), QStringLiteral("1\u20132 of 2"));
    EXPECT_EQ(server.requests().first().target, "/api/assets?page=1&pageSize=10");

    screen->scrollArea()->ensureWidgetVisible(second->starButton());
    QApplication::processEvents();
    velmo::test::screens::clickThroughWindow(*second->starButton(), second->starButton()->rect().center());
    EXPECT_TRUE(second->starButton()->isStarred()) << "the star shows at once";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(
                server.requests().begin(), server.requests().end(),
                [](const gateway::fake::RecordedRequest& request) { return request.method == "PATCH"; });
        },
        30'000));
    EXPECT_TRUE(second->starButton()->isStarred());

    screen.reset();
    store.reset();
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace
}  // namespace velmo::views::library::test
