#include "gateway/GatewayBaseURL.h"
#include "gateway/GatewayGenerationClient.h"
#include "gateway/GatewayHttp.h"
#include "model/TrackState.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace velmo::gateway {

namespace {

TEST(Authorization, TurnsTheProvidersTokenIntoABearerHeader) {
    const struct {
        const char* name;
        std::optional<QString> token;
        std::optional<QByteArray> header;
        bool fails;
    } cases[] = {
        {"no token sends no header", std::nullopt, std::nullopt, false},
        {"token", QStringLiteral("abc.def"), QByteArray("Bearer abc.def"), false},
        {"leading space is kept", QStringLiteral(" abc"), QByteArray("Bearer  abc"), false},
        {"empty token", QStringLiteral(""), std::nullopt, true},
        {"blanks and line breaks", QStringLiteral("  \n \r\n "), std::nullopt, true},
        {"trailing line break would end the header", QStringLiteral("abc\r\n"), std::nullopt, true},
        {"line break inside", QStringLiteral("abc\r\nX-Injected: 1"), std::nullopt, true},
        {"tab", QStringLiteral("ab\tc"), std::nullopt, true},
        {"nul", QString::fromUtf16(u"ab\u0000c", 4), std::nullopt, true},
        {"delete", QStringLiteral("ab\x7f"), std::nullopt, true},
        {"C1 control", QString::fromUtf16(u"ab\u0085"), std::nullopt, true},
    };
    for (const auto& c : cases) {
        const auto header = authorizationForToken(c.token);
        if (c.fails) {
            ASSERT_FALSE(header.hasValue()) << c.name;
            EXPECT_EQ(header.error(), GenerationError::authentication()) << c.name;
        } else {
            ASSERT_TRUE(header.hasValue()) << c.name;
            EXPECT_EQ(header.value(), c.header) << c.name;
        }
    }
}

TEST(Origins, CompareSchemeHostAndPortWithDefaultPortsFilledIn) {
    const QUrl base("https://gateway.example/v1/");
    EXPECT_TRUE(isSameOrigin(base, QUrl("https://gateway.example/files/a.wav")));
    EXPECT_TRUE(isSameOrigin(base, QUrl("https://GATEWAY.example:443/x")));
    EXPECT_FALSE(isSameOrigin(base, QUrl("http://gateway.example/x")));
    EXPECT_FALSE(isSameOrigin(base, QUrl("https://gateway.example:8443/x")));
    EXPECT_FALSE(isSameOrigin(base, QUrl("https://cdn.example/x")));
    EXPECT_FALSE(isSameOrigin(base, QUrl("https://gateway.example.evil/x")));
}

TEST(GatewayURLs, AppendThePathBelowTheBasePath) {
    EXPECT_EQ(gatewayURL(QUrl("https://g.example"), "api/generation/stem"),
              QUrl("https://g.example/api/generation/stem"));
    EXPECT_EQ(gatewayURL(QUrl("https://g.example/"), "api/generation/stem"),
              QUrl("https://g.example/api/generation/stem"));
    EXPECT_EQ(gatewayURL(QUrl("https://g.example/v1"), "api/generation/stem"),
              QUrl("https://g.example/v1/api/generation/stem"));
    EXPECT_EQ(gatewayURL(QUrl("https://g.example:8443/v1/"), "api/me/credits"),
              QUrl("https://g.example:8443/v1/api/me/credits"));
}

TEST(BaseURL, AcceptsOnlyHttpsURLsWithAHostAndNoUserNameOrPassword) {
    const struct {
        const char* name;
        std::optional<QJsonValue> setting;
        bool accepted;
    } cases[] = {
        {"https", QJsonValue("https://gateway.example/"), true},
        {"https with port and path", QJsonValue("https://gateway.example:8443/v1"), true},
        {"missing", std::nullopt, false},
        {"not text", QJsonValue(42), false},
        {"http", QJsonValue("http://gateway.example/"), false},
        {"upper-case scheme", QJsonValue("HTTPS://gateway.example/"), false},
        {"no scheme", QJsonValue("gateway.example/api"), false},
        {"other scheme", QJsonValue("ftp://gateway.example/"), false},
        {"no host", QJsonValue("https:gateway"), false},
        {"not a URL", QJsonValue("https://gate way.example/"), false},
        {"empty", QJsonValue(""), false},
        {"user and password", QJsonValue("https://ada:secret@gateway.example/v1"), false},
        {"user only", QJsonValue("https://ada@gateway.example/v1"), false},
        {"empty user", QJsonValue("https://@gateway.example/v1"), false},
        {"an at sign in the path", QJsonValue("https://gateway.example/v1/@studio"), true},
    };
    for (const auto& c : cases) {
        const auto url = parseGenerationBaseURL(c.setting);
        EXPECT_EQ(url.has_value(), c.accepted) << c.name;
    }
}

TEST(FileExtensions, ComeFromTheContentType) {
    const struct {
        std::optional<QByteArray> contentType;
        const char* extension;
    } cases[] = {
        {QByteArray("audio/wav"), "wav"},
        {QByteArray("audio/x-wav"), "wav"},
        {QByteArray("audio/wave"), "wav"},
        {QByteArray("AUDIO/WAV"), "wav"},
        {QByteArray("audio/x-aiff"), "aiff"},
        {QByteArray("audio/flac; charset=binary"), "flac"},
        {QByteArray("audio/mpeg"), "mp3"},
        {QByteArray("application/octet-stream"), "mp3"},
        {QByteArray(""), "mp3"},
        {std::nullopt, "mp3"},
        {QByteArray("audio/flac+wav"), "wav"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileExtensionForContentType(c.contentType), c.extension)
            << c.contentType.value_or("<none>").toStdString();
    }
}

TEST(RequestBodies, MusicContextPayloadHasSixMembers) {
    const QJsonObject payload =
        musicContextPayload(model::MusicalKey::fSharp, model::MusicalScale::dorian, 8, 3, 90.0);
    EXPECT_EQ(payload.size(), 6);
    EXPECT_EQ(payload.value("bpm").toDouble(), 90.0);
    EXPECT_EQ(payload.value("key").toString(), "F#");
    EXPECT_EQ(payload.value("scale").toString(), "dorian");
    EXPECT_EQ(payload.value("bars").toInteger(), 8);
    EXPECT_EQ(payload.value("beatsPerBar").toInteger(), 3);
    EXPECT_DOUBLE_EQ(payload.value("duration").toDouble(), 16.0);
    // Integers travel as JSON integers.
    const QByteArray text = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(text.contains("\"bars\":8")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"beatsPerBar\":3")) << text.toStdString();
}

TEST(RequestBodies, StemRequestHasExactlyItsSevenMembersAndNoSeed) {
    model::TrackState track;
    track.prompt = QStringLiteral("  punchy kick  ");
    track.instrument = QStringLiteral("Drums");
    const model::MusicContext music{128.0, model::MusicalKey::bFlat, model::MusicalScale::minor, 2, 4};
    const auto request = stemGenerationRequest(track.effectiveStemPrompt(), "House", music, 0.45,
                                               model::GenerationModel::stableAudio3, false, true);
    EXPECT_EQ(request.path, "api/generation/stem");
    EXPECT_FALSE(request.sourceWAV.has_value());
    const QJsonObject expected{
        {"prompt", "Drums: punchy kick"},
        {"genre", "House"},
        {"musicContext",
         musicContextPayload(model::MusicalKey::bFlat, model::MusicalScale::minor, 2, 4, 128.0)},
        {"promptInfluence", 0.45},
        {"model", "stable-audio-3"},
        {"rewritePrompt", false},
        {"enhancePrompt", true},
    };
    EXPECT_EQ(request.body, expected);
    EXPECT_FALSE(request.body.contains("seed"));
}

TEST(RequestBodies, StreamRequestIsJsonWithoutSourceAudio) {
    GatewayGenerationClient::EditRequest request{"api/generation/stem", QJsonObject{{"prompt", "x"}},
                                                 std::nullopt};
    const auto http = streamGenerationHttpRequest(QUrl("https://g.example/v1/"), request, "Korvandel-B");
    ASSERT_TRUE(http.hasValue());
    EXPECT_EQ(http->method, "POST");
    EXPECT_EQ(http->url, QUrl("https://g.example/v1/api/generation/stem"));
    EXPECT_EQ(http->headers, (QList<QPair<QByteArray, QByteArray>>{{"Accept", "text/event-stream"},
                                                                   {"Content-Type", "application/json"}}));
    EXPECT_EQ(http->body, "{\"prompt\":\"x\"}");
}

TEST(RequestBodies, StreamRequestWithSourceAudioIsMultipartByteForByte) {
    const QByteArray wav("RIFF\x00\x01\r\n--fake", 14);
    GatewayGenerationClient::EditRequest request{"api/generation/transform",
                                                 QJsonObject{{"model", "stable-audio-3"}}, wav};
    const QString boundary = "Korvandel-0F8FAD5B-D9CB-469F-A165-70867728950E";
    const auto http = streamGenerationHttpRequest(QUrl("https://g.example/"), request, boundary);
    ASSERT_TRUE(http.hasValue());
    EXPECT_EQ(http->headers,
              (QList<QPair<QByteArray, QByteArray>>{
                  {"Accept", "text/event-stream"},
                  {"Content-Type",
                   "multipart/form-data; boundary=Korvandel-0F8FAD5B-D9CB-469F-A165-70867728950E"}}));
    const QByteArray expected =
        "--Korvandel-0F8FAD5B-D9CB-469F-A165-70867728950E\r\n"
        "Content-Disposition: form-data; name=\"request\"\r\n\r\n"
        "{\"model\":\"stable-audio-3\"}"
        "\r\n--Korvandel-0F8FAD5B-D9CB-469F-A165-70867728950E\r\n"
        "Content-Disposition: form-data; name=\"audio\"; filename=\"loop.wav\"\r\n"
        "Content-Type: audio/wav\r\n\r\n" +
        wav + "\r\n--Korvandel-0F8FAD5B-D9CB-469F-A165-70867728950E--\r\n";
    EXPECT_EQ(http->body, expected);
}

TEST(RequestBodies, NumbersJsonCannotHoldFailBeforeAnythingIsSent) {
    const model::MusicContext music{std::numeric_limits<double>::quiet_NaN(), model::MusicalKey::c,
                                    model::MusicalScale::minor, 4, 4};
    const auto request =
        stemGenerationRequest("x", "EDM", music, 0.3, model::GenerationModel::elevenlabs, true, true);
    const auto http = streamGenerationHttpRequest(QUrl("https://g.example/"), request, "B");
    ASSERT_FALSE(http.hasValue());
    EXPECT_EQ(http.error().kind(), RequestFailure::Kind::json);
    EXPECT_FALSE(
        encodeJsonBody(QJsonObject{{"a", QJsonArray{1.0, std::numeric_limits<double>::infinity()}}}));
    EXPECT_TRUE(encodeJsonBody(QJsonObject{{"a", QJsonArray{1.0, 2.0}}}));
}

}  // namespace

}  // namespace velmo::gateway
