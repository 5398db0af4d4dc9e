/*
 * Reads library assets from the gateway's JSON and compares them. parseRemoteAsset drives the
 * reading: it hands the creation time to parseGatewayTimestamp and the musical context to
 * parseAssetMusicContext, and both report unusable input as none. A missing id, operation type or
 * creation time discards the asset, while a flaw in an optional field costs that field alone. The
 * functions keep no state between calls apart from the two compiled timestamp patterns.
 */
#include "gateway/RemoteAsset.h"

#include "platform/JsonReaders.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace velmo::gateway {

namespace {

// Tempos and lengths a library clip may have: the session's tempo range, at most the longest loop, and no
// loop longer than 30 s. A context beyond them is damaged or hostile, and would size the decoding of the
// clip.
constexpr double kMinimumBPM = 40.0;
constexpr double kMaximumBPM = 240.0;
constexpr qint64 kMaximumBars = 8;
constexpr qint64 kMaximumBeatsPerBar = 16;
constexpr double kMaximumLoopSeconds = 30.0;

// Compares by canonical equivalence: "é" as one code point equals "e" followed by a combining
// accent. The cheap exact comparison comes first, so normalization is paid for only when the
// strings differ.
bool sameText(const QString& first, const QString& second) {
    return first == second ||
           first.normalized(QString::NormalizationForm_D) == second.normalized(QString::NormalizationForm_D);
}

// Two absent texts are equal, but an absent text differs from an empty one.
bool sameText(const std::optional<QString>& first, const std::optional<QString>& second) {
    if (!first || !second) {
        return !first && !second;
    }
    return sameText(*first, *second);
}

}  // namespace

// Written out member by member because the texts need sameText where a defaulted comparison would
// use exact equality. A member added to RemoteAsset takes no part in equality until it is added
// here.
bool operator==(const RemoteAsset& first, const RemoteAsset& second) {
    return sameText(first.assetID, second.assetID) && sameText(first.contentType, second.contentType) &&
           first.byteSize == second.byteSize && sameText(first.operationType, second.operationType) &&
           first.createdAt == second.createdAt && sameText(first.prompt, second.prompt) &&
           sameText(first.model, second.model) && first.durationSeconds == second.durationSeconds &&
           first.musicContext == second.musicContext && sameText(first.finalPrompt, second.finalPrompt) &&
           first.starred == second.starred;
}

std::optional<QDateTime> parseGatewayTimestamp(const QString& text) {
    // Full date, "T", full time, then "Z" or a ±hh:mm offset; tried with fractional seconds first, then
    // without. Built once, shared by every thread (matching does not change them).
    static const QRegularExpression withFraction(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d+)(Z|[+-]\\d{2}:\\d{2})$"));
    // The empty group stands where the fraction would be, so the zone is group 8 in both patterns
    // and group 7 is merely empty here.
    static const QRegularExpression withoutFraction(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})()(Z|[+-]\\d{2}:\\d{2})$"));
    QRegularExpressionMatch match = withFraction.match(text);
    if (!match.hasMatch()) {
        match = withoutFraction.match(text);
        if (!match.hasMatch()) {
            return std::nullopt;
        }
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Milliseconds from the first three digits of the fraction.
    const int milliseconds = match.captured(7).leftJustified(3, QLatin1Char('0')).left(3).toInt();
    // Fraction digits are padded, then cut and not rounded: ".5" gives 500 ms, ".123987" gives 123
    // ms, and no fraction gives 0.
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
                     milliseconds);
    // The patterns check only the digits' layout. This refuses values such as February 30, hour 24
    // or second 60.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    int offsetSeconds = 0;
    const QString zone = match.captured(8);
    if (zone != QStringLiteral("Z")) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59) {
            return std::nullopt;
        }
        // The zone has a fixed layout of sign, two digits, colon, two digits. "+05:30" gives 19800
        // seconds and "-03:30" gives -12600; the sign applies to hours and minutes together.
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const QDateTime instant(date, time, QTimeZone(offsetSeconds));
    // An offset such as "+23:00" passes the check above yet lies beyond what QTimeZone supports,
    // which makes the date-time invalid.
    if (!instant.isValid()) {
        return std::nullopt;
    }
    // Normalized so that callers see one time zone: 12:00 at +02:00 comes back as 10:00 UTC.
    return instant.toUTC();
}

std::optional<model::MusicContext> parseAssetMusicContext(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const auto bpm = platform::json::numeric(object.value(QStringLiteral("bpm")));
    const auto bars = platform::json::truncatedInteger(object.value(QStringLiteral("bars")));
    const auto beatsPerBar = platform::json::truncatedInteger(object.value(QStringLiteral("beatsPerBar")));
    const auto key = model::fromJson<model::MusicalKey>(object.value(QStringLiteral("key")));
    const auto scale = model::fromJson<model::MusicalScale>(object.value(QStringLiteral("scale")));
    // All five members are required. This test also makes the later ones sound: every optional is
    // known to hold a value before it is read, and the tempo is finite and above zero before it
    // divides.
    if (!bpm || !std::isfinite(*bpm) || *bpm <= 0.0 || !bars || *bars <= 0 || !beatsPerBar ||
        *beatsPerBar <= 0 || !key || !scale) {
        return std::nullopt;
    }
    // The order matters: bars and beats are bounded before they are multiplied, so the product is
    // at most 128 and cannot overflow. Eight bars of 4 beats last 16 s at 120 BPM and pass, but 32
    // s at 60 BPM and fail. Eight bars of 16 beats fail even at 240 BPM, with 32 s.
    if (*bpm < kMinimumBPM || *bpm > kMaximumBPM || *bars > kMaximumBars ||
        *beatsPerBar > kMaximumBeatsPerBar ||
        static_cast<double>(*bars * *beatsPerBar) * (60.0 / *bpm) > kMaximumLoopSeconds) {
        return std::nullopt;
    }
    return model::MusicContext{*bpm, *key, *scale, *bars, *beatsPerBar};
}

std::optional<RemoteAsset> parseRemoteAsset(const QJsonObject& object) {
    if (object.isEmpty()) {
        return std::nullopt;
    }
    const auto assetID = platform::json::string(object.value(QStringLiteral("assetId")));
    if (!assetID) {
        return std::nullopt;
    }
    const auto operationType = platform::json::string(object.value(QStringLiteral("operationType")));
    if (!operationType) {
        return std::nullopt;
    }
    const auto createdText = platform::json::string(object.value(QStringLiteral("createdAt")));
    // A missing time and an unreadable one both end as none, and either discards the asset.
    const auto createdAt = createdText ? parseGatewayTimestamp(*createdText) : std::nullopt;
    if (!createdAt) {
        return std::nullopt;
    }

    RemoteAsset asset;
    asset.assetID = *assetID;
    asset.operationType = *operationType;
    asset.createdAt = *createdAt;
    if (const auto contentType = platform::json::string(object.value(QStringLiteral("contentType")))) {
        asset.contentType = *contentType;
    }
    // Zero stands for an unknown size as well as an empty file, so it does not prove that the
    // asset has no data.
    asset.byteSize = platform::json::truncatedInteger(object.value(QStringLiteral("byteSize"))).value_or(0);
    asset.prompt = platform::json::string(object.value(QStringLiteral("prompt")));
    asset.model = platform::json::string(object.value(QStringLiteral("model")));
    asset.durationSeconds = platform::json::numeric(object.value(QStringLiteral("durationSeconds")));
    // A context out of range leaves this member empty and keeps the asset in the library.
    asset.musicContext = parseAssetMusicContext(object.value(QStringLiteral("musicContext")));
    // Only the settings carry the final prompt; a top-level "finalPrompt" is not the gateway's.
    asset.finalPrompt = platform::json::string(
        object.value(QStringLiteral("settings")).toObject().value(QStringLiteral("finalPrompt")));
    const QJsonValue starred = object.value(QStringLiteral("starred"));
    // Accepts true or the number 1. Anything else, such as 2, the text "true", null or a missing
    // member, counts as not starred.
    asset.starred = starred.isBool() ? starred.toBool() : (starred.isDouble() && starred.toDouble() == 1.0);
    return asset;
}

}  // namespace velmo::gateway
