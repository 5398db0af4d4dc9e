// Credits, the asset library, stars, capabilities and stem separation against the fake gateway, and the
// reading of the gateway's asset records.

#include "EditTestSupport.h"
#include "support/gateway/AnswerCases.h"

#include "gateway/GatewayGenerationClient.h"
#include "gateway/GatewayWholeResponse.h"
#include "gateway/RemoteAsset.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTimeZone>

namespace velmo::gateway {

namespace {

using fake::Response;

// Builds the smallest record the tests here expect parseRemoteAsset to accept: an id, an operation
// type and a timestamp. Tests change one member of it at a time, so a different result can be put
// down to that member.
QJsonObject minimalAsset(const QString& id) {
    return QJsonObject{
        {"assetId", id}, {"operationType", "stem_generation"}, {"createdAt", "2024-05-01T12:34:56Z"}};
}

// The object is taken by value, so the insert changes a copy and the caller's base can be used
// again for the next case. Inserting replaces a member that already exists, and calls nest when a
// case needs two changes.
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value) {
    object.insert(key, value);
    return object;
}

TEST(GatewayTimestamps, AcceptInternetDateTimesOnly) {
    // Every accepted text is expressed as a shift from this UTC instant, so the comparison is
    // between moments and not between the ways they are written.
    const QDateTime instant(QDate(2024, 5, 1), QTime(12, 34, 56), QTimeZone::utc());
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    // An offset is taken away to reach UTC: 12:34:56 at +02:00 is 10:34:56Z, and 12:34:56.5 at
    // -01:30 is 14:04:56.5Z. The fraction is decimal, so .5 means 500 ms and not 5 ms. Text
    // without a zone, with a blank in place of the T, with an offset lacking its colon or with a
    // month or hour out of range yields nullopt instead of a guessed time.
    const Case cases[] = {
        {"2024-05-01T12:34:56.789Z", instant.addMSecs(789)},
        {"2024-05-01T12:34:56Z", instant},
        {"2024-05-01T12:34:56+02:00", instant.addSecs(-2 * 3600)},
        {"2024-05-01T12:34:56.5-01:30", instant.addSecs(90 * 60).addMSecs(500)},
        {"2024-05-01", std::nullopt},
        {"2024-05-01 12:34:56Z", std::nullopt},
        {"2024-05-01T12:34:56", std::nullopt},
        {"2024-13-01T12:34:56Z", std::nullopt},
        {"2024-05-01T25:00:00Z", std::nullopt},
        {"2024-05-01T12:34:56+0200", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(parseGatewayTimestamp(QString::fromLatin1(entry.text)), entry.expected) << entry.text;
    }
}

TEST(RemoteAssets, ReadEveryFieldOfACompleteRecord) {
    // Two members check a rule besides being present: byteSize has a fraction that must be cut
    // off, 1234.9 giving 1234, and finalPrompt appears both inside settings and at the top level
    // with different texts.
    const QJsonObject object{
        {"assetId", "a-1"},
        {"contentType", "audio/wav"},
        {"byteSize", 1234.9},
        {"operationType", "transform"},
        {"createdAt", "2024-05-01T12:34:56.789Z"},
        {"prompt", "dusty drums"},
        {"model", "elevenlabs"},
        {"durationSeconds", 8},
        {"musicContext",
         QJsonObject{{"bpm", 120}, {"bars", 4}, {"beatsPerBar", 4}, {"key", "Db"}, {"scale", "dorian"}}},
        {"settings", QJsonObject{{"finalPrompt", "dusty boom-bap drums"}}},
        {"finalPrompt", "not this one"},
        {"starred", true},
    };
    RemoteAsset expected;
    expected.assetID = "a-1";
    expected.contentType = "audio/wav";
    expected.byteSize = 1234;
    expected.operationType = "transform";
    expected.createdAt = QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56, 789), QTimeZone::utc());
    expected.prompt = "dusty drums";
    expected.model = "elevenlabs";
    expected.durationSeconds = 8.0;
    // The values are positional, with bars before beatsPerBar. Both are 4 here, so this record
    // would not reveal a swap; the music context test further down uses 2 and 4.
    expected.musicContext =
        model::MusicContext{120.0, model::MusicalKey::dFlat, model::MusicalScale::dorian, 4, 4};
    // Comes from the settings object. The top-level member of the same name must not win.
    expected.finalPrompt = "dusty boom-bap drums";
    expected.starred = true;
    // An empty result is unequal to the expected record too, so this one comparison also checks
    // that the record was accepted.
    EXPECT_EQ(parseRemoteAsset(object), expected);
}

TEST(RemoteAssets, RejectOnlyWithoutIdentityOperationOrTimestamp) {
    const QJsonObject base = minimalAsset("a");
    struct Case {
        const char* name;
        QJsonObject object;
    };
    // Removing a member from the copy leaves base complete, which the later cases and the minimal
    // record after the loop depend on.
    QJsonObject withoutID = base;
    withoutID.remove("assetId");
    QJsonObject withoutOperation = base;
    withoutOperation.remove("operationType");
    // A required member of the wrong type counts as missing: a numeric id is not turned into text,
    // and a numeric createdAt is not taken as a time. The timestamp cases also show that a record
    // falls with its timestamp instead of being kept without one.
    const Case rejected[] = {
        {"empty object", QJsonObject()},
        {"no asset id", withoutID},
        {"numeric asset id", with(base, "assetId", 7)},
        {"no operation type", withoutOperation},
        {"bare date", with(base, "createdAt", "2024-05-01")},
        {"blank separator", with(base, "createdAt", "2024-05-01 12:34:56Z")},
        {"numeric timestamp", with(base, "createdAt", 1714566896)},
    };
    for (const Case& entry : rejected) {
        EXPECT_FALSE(parseRemoteAsset(entry.object)) << entry.name;
    }

    // The unchanged base must pass, or the rejections above would prove nothing. It also fixes
    // what absent members become: audio/mpeg for the content type, 0 for the size, false for the
    // star and empty for the rest.
    const auto minimal = parseRemoteAsset(base);
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->contentType, "audio/mpeg");
    EXPECT_EQ(minimal->byteSize, 0);
    EXPECT_FALSE(minimal->prompt);
    EXPECT_FALSE(minimal->durationSeconds);
    EXPECT_FALSE(minimal->musicContext);
    EXPECT_FALSE(minimal->finalPrompt);
    EXPECT_FALSE(minimal->starred);
}

TEST(RemoteAssets, ReadLooseMembersAsTheirDefaults) {
    const QJsonObject base = minimalAsset("a");
    struct Case {
        const char* name;
        QJsonObject object;
        std::function<bool(const RemoteAsset&)> holds;
    };
    // An optional member that can't be used falls back and doesn't cost the whole record. Byte
    // sizes are cut toward zero, so -12.9 gives -12 and not -13, and a negative size is passed on
    // as it is. true counts as 1, but the text "12" is not parsed and gives 0. For starred, the
    // number 1 means true while the text "true" does not.
    const Case cases[] = {
        {"numeric content type", with(base, "contentType", 5),
         [](const RemoteAsset& asset) { return asset.contentType == "audio/mpeg"; }},
        {"fractional byte size", with(base, "byteSize", -12.9),
         [](const RemoteAsset& asset) { return asset.byteSize == -12; }},
        {"Boolean byte size", with(base, "byteSize", true),
         [](const RemoteAsset& asset) { return asset.byteSize == 1; }},
        {"text byte size", with(base, "byteSize", "12"),
         [](const RemoteAsset& asset) { return asset.byteSize == 0; }},
        {"starred 1", with(base, "starred", 1), [](const RemoteAsset& asset) { return asset.starred; }},
        {"starred as text", with(base, "starred", "true"),
         [](const RemoteAsset& asset) { return !asset.starred; }},
        {"starred 0", with(base, "starred", 0), [](const RemoteAsset& asset) { return !asset.starred; }},
        {"top-level final prompt only", with(base, "finalPrompt", "x"),
         [](const RemoteAsset& asset) { return !asset.finalPrompt; }},
        {"numeric prompt", with(base, "prompt", 3), [](const RemoteAsset& asset) { return !asset.prompt; }},
        {"text duration", with(base, "durationSeconds", "8"),
         [](const RemoteAsset& asset) { return !asset.durationSeconds; }},
    };
    for (const Case& entry : cases) {
        const auto asset = parseRemoteAsset(entry.object);
        // Stops the test before the predicate would dereference an empty result.
        ASSERT_TRUE(asset) << entry.name;
        EXPECT_TRUE(entry.holds(*asset)) << entry.name;
    }
}

TEST(RemoteAssets, InvalidMusicContextsAreAbsentWhileTheAssetStays) {
    // Two bars of four beats at 96.5 bpm last about 5 seconds. Each case below spoils one or two
    // members of this context, so the refusal comes from the changed values.
    const QJsonObject valid{
        {"bpm", 96.5}, {"bars", 2}, {"beatsPerBar", 4}, {"key", "C#"}, {"scale", "minor"}};
    struct Case {
        const char* name;
        QJsonValue context;
    };
    // Numbers are checked alone and in combination. In the last case 8 bars of 4 beats make 32
    // beats, which at 40 bpm last 48 seconds, and the context is refused for that length. Key
    // names are case-sensitive: "C#" is read while "c#" is not.
    const Case cases[] = {
        {"bpm 0", with(valid, "bpm", 0)},
        {"negative bpm", with(valid, "bpm", -120)},
        {"bars 0", with(valid, "bars", 0)},
        {"bars 0.5", with(valid, "bars", 0.5)},
        {"beats per bar 0", with(valid, "beatsPerBar", 0)},
        {"unknown key", with(valid, "key", "H")},
        {"key in the wrong case", with(valid, "key", "c#")},
        {"unknown scale", with(valid, "scale", "lydian")},
        {"bpm as text", with(valid, "bpm", "120")},
        {"not an object", QJsonValue("120 bpm")},
        // Beyond the tempo and loop rules: a context like this would size the decoding of a clip.
        {"absurd bars", with(valid, "bars", 1e12)},
        {"absurd tempo", with(valid, "bpm", 1e308)},
        {"tempo below the range", with(valid, "bpm", 12)},
        {"longer than any loop", with(with(valid, "bars", 8), "bpm", 40)},
    };
    // Both halves matter here: the asset must still be there, and its context must be empty. A bad
    // context must not make a sound disappear from the library.
    for (const Case& entry : cases) {
        const auto asset = parseRemoteAsset(with(minimalAsset("a"), "musicContext", entry.context));
        ASSERT_TRUE(asset) << entry.name;
        EXPECT_FALSE(asset->musicContext) << entry.name;
    }
    // The counterpart to the loop: a parser that dropped every context would pass all the cases
    // above and fail here.
    const auto good = parseRemoteAsset(with(minimalAsset("a"), "musicContext", valid));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->musicContext,
              (model::MusicContext{96.5, model::MusicalKey::cSharp, model::MusicalScale::minor, 2, 4}));
}

TEST(RemoteAssets, CompareTextCanonicallyAndTimesAsInstants) {
    // The bytes c3 a9 are the single code point U+00E9. In the second record an e is followed by
    // cc 81, the combining accent U+0301. Both show the same word, yet a plain QString comparison
    // would call them different. The times differ in writing as well: 14:34:56+02:00 is 12:34:56Z.
    auto first = parseRemoteAsset(with(with(minimalAsset("a"), "prompt", QString::fromUtf8("caf\xc3\xa9")),
                                       "createdAt", "2024-05-01T14:34:56+02:00"));
    auto second = parseRemoteAsset(with(with(minimalAsset("a"), "prompt", QString::fromUtf8("cafe\xcc\x81")),
                                        "createdAt", "2024-05-01T12:34:56Z"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    // Shows that the tolerant comparison still notices a real difference, here one changed flag.
    second->starred = true;
    EXPECT_NE(*first, *second);
}

TEST(PathSegments, KeepServerIdentifiersInOneSegment) {
    EXPECT_EQ(pathSegment("abc-123_x.y~z"), "abc-123_x.y~z");
    // Each of these characters would end or split the segment if sent as it is: the slash starts a
    // new segment, ? the query and # the fragment. The percent sign is escaped too, so that an id
    // containing an escape isn't decoded into something else.
    EXPECT_EQ(pathSegment("a/b?c#d%e f"), "a%2Fb%3Fc%23d%25e%20f");
    // Dots stay as they are. With the slash escaped, the text is one ordinary segment and no
    // longer a step to the parent.
    EXPECT_EQ(pathSegment("../etc"), "..%2Fetc");
    // Escaping can't help these three: an empty segment would address the collection itself, and
    // "." and ".." are removed when a URL path is normalized. They yield no segment, and callers
    // must handle that.
    EXPECT_FALSE(pathSegment(""));
    EXPECT_FALSE(pathSegment("."));
    EXPECT_FALSE(pathSegment(".."));
}

// Gives each test its own fake gateway, network session and token provider, so routes and recorded
// requests don't carry over from one test to the next.
class LibraryAgainstGateway : public ::testing::Test {
protected:
    // Each call makes a new client and replaces provider_, so afterwards provider_ is the one
    // belonging to the latest client. An empty base means the fixture's gateway.
    GatewayGenerationClient client(QUrl base = QUrl()) {
        provider_ = fake::ScriptedTokenProvider::withToken("tok");
        return GatewayGenerationClient(base.isEmpty() ? gateway_.url("/") : base, provider_, &session_);
    }

    // Takes the task by lvalue reference, which is why the tests keep each task in a named
    // variable before finishing it.
    template <typename T>
    T finish(QCoro::Task<T>& task) {
        return fake::finish(task);
    }

    fake::Gateway gateway_;
    // Clients get a pointer to this session, so it has to outlive them and their requests.
    QNetworkAccessManager session_;
    std::shared_ptr<fake::ScriptedTokenProvider> provider_;
};

TEST_F(LibraryAgainstGateway, CreditBalancesAreTheIntegerOfANumber) {
    // After the answer come the expected balance, the failure kind and the generation error.
    // Well-formed JSON of the wrong shape is an invalidResponse, while a body that isn't JSON at
    // all is reported as kind json and carries no generation error. Fractions are cut off: 12.9
    // gives 12.
    const fake::AnswerCase<qint64> cases[] = {
        {"fraction", Response::json(200, QJsonObject{{"creditBalance", 12.9}}), 12, std::nullopt,
         std::nullopt},
        {"integer", Response::json(200, QJsonObject{{"creditBalance", 4200}}), 4200, std::nullopt,
         std::nullopt},
        {"text", Response::json(200, QJsonObject{{"creditBalance", "12"}}), std::nullopt,
         RequestFailure::Kind::generation, GenerationError::invalidResponse()},
        {"missing", Response::json(200, QJsonObject{{"credits", 12}}), std::nullopt,
         RequestFailure::Kind::generation, GenerationError::invalidResponse()},
        {"array", Response::raw(200, "application/json", "[12]"), std::nullopt,
         RequestFailure::Kind::generation, GenerationError::invalidResponse()},
        {"not JSON", Response::raw(200, "text/html", "<p>12</p>"), std::nullopt, RequestFailure::Kind::json,
         std::nullopt},
        {"unauthorized", Response::json(401, QJsonObject{{"error", QJsonObject{{"code", "unauthorized"}}}}),
         std::nullopt, RequestFailure::Kind::generation, GenerationError::authentication()},
    };
    for (const auto& entry : cases) {
        gateway_.route("GET", "/api/me/credits", entry.response);
        // The client is a temporary that is gone at the end of this statement, before finish runs.
        // The task must therefore hold whatever it still needs and not rely on the client.
        auto task = client().fetchCreditBalance();
        fake::expectAnswerRead(entry, finish(task));
    }
    const fake::RecordedRequest& request = gateway_.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/me/credits");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_FALSE(request.hasHeader("Accept"));
}

TEST_F(LibraryAgainstGateway, APageRequestCarriesExactlyPageAndPageSize) {
    gateway_.route("GET", "/v1/api/assets",
                   Response::json(200, QJsonObject{{"assets", QJsonArray()}, {"total", 0}}));
    // The base URL brings a path and a query of its own. The path /v1/ must stay in front of the
    // endpoint, while session=old and page=9 must not reach the request, where a second page would
    // compete with the one asked for.
    auto task = client(gateway_.url("/v1/?session=old&page=9")).listAssets(2, 10);
    const auto page = finish(task);
    ASSERT_TRUE(page) << page.error().description().toStdString();
    // The answer names no page or pageSize, so the values that were asked for, 2 and 10, are
    // filled in.
    EXPECT_EQ(page.value(), (RemoteAssetPage{2, 10, 0, {}}));
    ASSERT_EQ(gateway_.requests().size(), 1);
    EXPECT_EQ(gateway_.requests().first().target, "/v1/api/assets?page=2&pageSize=10");
    EXPECT_EQ(gateway_.requests().first().header("Authorization"), "Bearer tok");
}

TEST_F(LibraryAgainstGateway, PagesKeepValidAssetsInOrderAndRefuseMalformedListings) {
    // The middle entry is an object without an assetId, which parseRemoteAsset refuses.
    const QJsonArray mixed{minimalAsset("first"), QJsonObject{{"operationType", "x"}},
                           minimalAsset("second")};
    struct Case {
        const char* name;
        QJsonObject body;
        std::optional<RemoteAssetPage> page;
    };
    const auto first = *parseRemoteAsset(minimalAsset("first"));
    const auto second = *parseRemoteAsset(minimalAsset("second"));
    // An object that can't be read is skipped, and total stays as the gateway gave it: 3, although
    // two assets remain. An entry that isn't an object, or a missing or mistyped assets or total,
    // fails the whole page. Where the answer has its own page and pageSize they win over the
    // request: 3 and 25 instead of 1 and 10.
    const Case cases[] = {
        {"page and size from the answer",
         QJsonObject{{"assets", QJsonArray()}, {"total", 40}, {"page", 3}, {"pageSize", 25}},
         RemoteAssetPage{3, 25, 40, {}}},
        {"one asset without an id is left out", QJsonObject{{"assets", mixed}, {"total", 3.0}},
         RemoteAssetPage{1, 10, 3, {first, second}}},
        {"an asset that is text", QJsonObject{{"assets", QJsonArray{minimalAsset("a"), "b"}}, {"total", 2}},
         std::nullopt},
        {"no assets", QJsonObject{{"total", 2}}, std::nullopt},
        {"assets not an array", QJsonObject{{"assets", minimalAsset("a")}, {"total", 1}}, std::nullopt},
        {"total missing", QJsonObject{{"assets", QJsonArray()}}, std::nullopt},
        {"total as text", QJsonObject{{"assets", QJsonArray()}, {"total", "0"}}, std::nullopt},
    };
    for (const Case& entry : cases) {
        gateway_.route("GET", "/api/assets", Response::json(200, entry.body));
        auto task = client().listAssets(1, 10);
        const auto result = finish(task);
        if (entry.page) {
            ASSERT_TRUE(result) << entry.name;
            EXPECT_EQ(result.value(), *entry.page) << entry.name;
        } else {
            ASSERT_FALSE(result) << entry.name;
            EXPECT_EQ(result.error(), RequestFailure(GenerationError::invalidResponse())) << entry.name;
        }
    }
}

TEST_F(LibraryAgainstGateway, DownloadsReturnTheBytesAndTheirContentType) {
    // The length is given because the data starts with a zero byte, at which QByteArray would
    // otherwise stop. The 15 covers the 14 bytes written here and the literal's terminating zero.
    const QByteArray audio("\x00\x01\x02RIFF audio\xff", 15);
    // Registered in escaped form, so the download succeeds only if the id travels as one segment.
    gateway_.route("GET", "/api/assets/a%2Fb%3Fc%23d", Response::raw(200, "audio/flac", audio));
    gateway_.route("GET", "/api/assets/plain", Response::raw(200, QByteArray(), audio));

    auto typed = client().downloadAsset("a/b?c#d");
    const auto withType = finish(typed);
    ASSERT_TRUE(withType) << withType.error().description().toStdString();
    EXPECT_EQ(withType.value(), (RemoteAssetAudio{audio, QString("audio/flac")}));

    auto untyped = client().downloadAsset("plain");
    const auto withoutType = finish(untyped);
    ASSERT_TRUE(withoutType);
    // A missing content type is reported as absent; it isn't replaced by audio/mpeg as it is in an
    // asset record.
    EXPECT_EQ(withoutType.value(), (RemoteAssetAudio{audio, std::nullopt}));

    // Here error is plain text and not an object with a code, and that text becomes the message of
    // the validation error.
    gateway_.route("GET", "/api/assets/expired",
                   Response::json(404, QJsonObject{{"error", "Asset not found"}}));
    auto missing = client().downloadAsset("expired");
    EXPECT_EQ(finish(missing).error(), RequestFailure(GenerationError::validation("Asset not found")));

    // Taken before the loop, so that the comparison after it counts just the refused ids. Each
    // must fail before a request is made, since it has no usable path segment.
    const qsizetype sent = gateway_.requests().size();
    for (const QString& unusable : {QString(), QString("."), QString("..")}) {
        auto refused = client().downloadAsset(unusable);
        EXPECT_EQ(finish(refused).error(), RequestFailure(GenerationError::invalidResponse()));
    }
    EXPECT_EQ(gateway_.requests().size(), sent) << "an unusable identifier sends nothing";
}

TEST_F(LibraryAgainstGateway, StarsArePatchedWithTheirOnlyMember) {
    // A 204 with no body is a success; the client must not try to read JSON from it.
    gateway_.route("PATCH", "/api/assets/a-7", Response::raw(204, QByteArray(), QByteArray()));
    auto star = client().setStarred("a-7", true);
    ASSERT_TRUE(finish(star));
    auto unstar = client().setStarred("a-7", false);
    ASSERT_TRUE(finish(unstar));
    ASSERT_EQ(gateway_.requests().size(), 2);
    EXPECT_EQ(gateway_.requests()[0].method, "PATCH");
    // Compared as exact bytes, so an additional member or other spacing would fail.
    EXPECT_EQ(gateway_.requests()[0].body, R"({"starred":true})");
    EXPECT_EQ(gateway_.requests()[1].body, R"({"starred":false})");
    EXPECT_EQ(gateway_.requests()[0].header("Content-Type"), "application/json");
    EXPECT_EQ(gateway_.requests()[0].header("Authorization"), "Bearer tok");

    // With no error member to quote, the message is made from the status code.
    gateway_.route("PATCH", "/api/assets/gone", Response::json(404, QJsonObject{}));
    auto refused = client().setStarred("gone", true);
    EXPECT_EQ(finish(refused).error(),
              RequestFailure(GenerationError::validation("Gateway request failed (404).")));
}

TEST_F(LibraryAgainstGateway, StemSeparationPostsTheTrimAndReturnsTheStem) {
    gateway_.route("POST", "/api/generation/stem-separation", Response::raw(200, "audio/wav", "stem audio"));
    auto task = client().separateStem("a-3", model::StemPart::vocals, 2.0, 6.5);
    const auto result = finish(task);
    ASSERT_TRUE(result) << result.error().description().toStdString();
    EXPECT_EQ(result.value(), (RemoteAssetAudio{"stem audio", QString("audio/wav")}));
    const fake::RecordedRequest& request = gateway_.requests().first();
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Compared as JSON values, so the order in which members are written doesn't matter. The trim
    // is nested in an object of its own, and the stem travels by name.
    EXPECT_EQ(request.json(), (QJsonObject{{"assetId", "a-3"},
                                           {"trim", QJsonObject{{"start", 2.0}, {"end", 6.5}}},
                                           {"stem", "vocals"}}));

    // Replaces the route used above. The code inside error decides the kind of failure, and the
    // gateway's own message is kept for the user.
    gateway_.route("POST", "/api/generation/stem-separation",
                   Response::json(402, QJsonObject{{"error", QJsonObject{{"code", "beta_budget_exhausted"},
                                                                         {"message", "Budget used up."}}}}));
    auto refused = client().separateStem("a-3", model::StemPart::drums, 0.0, 1.0);
    EXPECT_EQ(finish(refused).error(),
              RequestFailure(GenerationError::insufficientCredits("Budget used up.")));
}

TEST_F(LibraryAgainstGateway, CapabilitiesAreAskedWithoutCredentialsAndFalseOnAnyFailure) {
    struct Case {
        const char* name;
        Response response;
        bool sectionEdit;
        bool stemSeparation;
    };
    // The number 1 counts as true, but 2 and the text "true" do not. A 201 gives false even though
    // its body would say yes at status 200. A missing group is false as well, as the first case
    // shows for stemSeparation.
    const Case cases[] = {
        {"section edit only",
         Response::json(200, QJsonObject{{"sectionEdit", QJsonObject{{"stableAudio3", true}}}}), true, false},
        {"both, one as the number 1",
         Response::json(200, QJsonObject{{"sectionEdit", QJsonObject{{"stableAudio3", true}}},
                                         {"stemSeparation", QJsonObject{{"stableAudio3", 1}}}}),
         true, true},
        {"other values",
         Response::json(200, QJsonObject{{"sectionEdit", QJsonObject{{"stableAudio3", "true"}}},
                                         {"stemSeparation", QJsonObject{{"stableAudio3", 2}}}}),
         false, false},
        {"204", Response::raw(204, QByteArray(), QByteArray()), false, false},
        {"201 with a body",
         Response::json(201, QJsonObject{{"sectionEdit", QJsonObject{{"stableAudio3", true}}}}), false,
         false},
        {"array", Response::raw(200, "application/json", "[]"), false, false},
        {"not JSON", Response::raw(200, "text/plain", "yes"), false, false},
        {"group not an object", Response::json(200, QJsonObject{{"sectionEdit", true}}), false, false},
    };
    for (const Case& entry : cases) {
        gateway_.route("GET", "/api/capabilities", entry.response);
        // Both tasks are created before either is finished, and both read the same route.
        auto sectionEdit = client().supportsSectionEdit();
        auto stemSeparation = client().supportsStemSeparation();
        EXPECT_EQ(finish(sectionEdit), entry.sectionEdit) << entry.name;
        EXPECT_EQ(finish(stemSeparation), entry.stemSeparation) << entry.name;
        // provider_ belongs to the client made last, the one asked about stem separation. The
        // header check after the loop covers the requests of both.
        EXPECT_EQ(provider_->calls, 0) << entry.name;
    }
    // Requests pile up over all the cases, so one pass at the end checks every one of them.
    for (const auto& request : gateway_.requests()) {
        EXPECT_FALSE(request.hasHeader("Authorization"));
    }
}

TEST_F(LibraryAgainstGateway, WithoutAGatewayCapabilitiesAreFalseAndRequestsFailWithTheTransportError) {
    // Listening on port 0 lets the system pick a free port. Closing the server again leaves a port
    // where connections are refused, without relying on a fixed number. The port has to be read
    // before the close.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QUrl base(QString("https://127.0.0.1:%1/").arg(closed.serverPort()));
    closed.close();
    // The same refused connection has two outcomes: a capability query turns it into a plain
    // false, while the credit request reports it as a transport failure with its network error.
    auto sectionEdit = client(base).supportsSectionEdit();
    EXPECT_FALSE(finish(sectionEdit));
    auto credits = client(base).fetchCreditBalance();
    const auto result = finish(credits);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), RequestFailure::Kind::transport);
    EXPECT_EQ(result.error().networkError(), QNetworkReply::ConnectionRefusedError);
}

TEST_F(LibraryAgainstGateway, AudioAndMessagesAreReadWholeOnlyWithinTheirCaps) {
    // Caps far below the real ones, so an oversized answer costs the test nothing.
    const BodyCaps caps{4096, 256};
    // Built directly because client() has no parameter for caps. This client is a named object and
    // serves every request of the test.
    const GatewayGenerationClient capped(gateway_.url("/"), fake::ScriptedTokenProvider::withToken("tok"),
                                         &session_, {}, caps);
    // 257 bytes: one too many for a message, but far below the 4096 allowed for audio. The same
    // body can therefore show which cap applies to which answer.
    const QByteArray pastMessageCap(caps.message + 1, 'a');
    // This body never finishes, so the client must give up once the cap is passed. Waiting for the
    // end before measuring would hang.
    const Response streamedPastAudioCap =
        Response::unending(200, "audio/wav", QByteArray(caps.audio + 1, 'a'));
    // The cap itself is still allowed: 4096 bytes pass and 4097 fail. An error answer is held to
    // the message cap even on an audio endpoint, so the 257-byte 404 ends as invalidResponse and
    // not as the validation error a short 404 gives.
    const struct {
        const char* name;
        Response response;
        bool accepted;
    } downloads[] = {
        {"audio larger than a message", Response::raw(200, "audio/wav", pastMessageCap), true},
        {"audio exactly at its cap", Response::raw(200, "audio/wav", QByteArray(caps.audio, 'a')), true},
        {"audio past its cap, announced", Response::raw(200, "audio/wav", QByteArray(caps.audio + 1, 'a')),
         false},
        {"audio past its cap, streamed without end", streamedPastAudioCap, false},
        {"an error answer past a message's cap", Response::raw(404, "text/plain", pastMessageCap), false},
    };
    for (const auto& c : downloads) {
        gateway_.route("GET", "/api/assets/a-1", c.response);
        gateway_.route("POST", "/api/generation/stem-separation", c.response);
        auto asset = capped.downloadAsset("a-1");
        auto stem = capped.separateStem("a-1", model::StemPart::bass, 0.0, 1.0);
        // Both tasks are finished while the list is built, before the first result is checked.
        for (const auto& result : {finish(asset), finish(stem)}) {
            if (c.accepted) {
                ASSERT_TRUE(result) << c.name << ": " << result.error().description().toStdString();
                EXPECT_EQ(result->data, c.response.pieces.first()) << c.name;
            } else {
                ASSERT_FALSE(result) << c.name;
                EXPECT_EQ(result.error(), RequestFailure(GenerationError::invalidResponse())) << c.name;
            }
        }
    }

    QJsonArray assets;
    // Adds valid assets until the compact listing exceeds 256 bytes. Each takes 90 bytes and the
    // frame 23, so two assets with their comma make 204 and the third brings it to 295. The
    // listing is well formed, which leaves its size as the reason for the refusal.
    while (
        QJsonDocument(QJsonObject{{"assets", assets}, {"total", 1}}).toJson(QJsonDocument::Compact).size() <=
        caps.message) {
        assets.append(minimalAsset("padding"));
    }
    gateway_.route("GET", "/api/assets", Response::json(200, QJsonObject{{"assets", assets}, {"total", 1}}));
    auto page = capped.listAssets(1, 10);
    EXPECT_EQ(finish(page).error(), RequestFailure(GenerationError::invalidResponse()));
}

}  // namespace

}  // namespace velmo::gateway
