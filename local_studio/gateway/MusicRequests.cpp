/*
 * Reads generation and edit requests out of JSON, answering a value or a sentence for the client.
 * Numbers are read with NaN as the default, so a missing field and one of the wrong type fail the
 * same finiteness check. A clip request is checked twice: first for the presence and type of its
 * context fields here, then as a whole by music::requestProblem.
 */
#include "local_studio/gateway/MusicRequests.h"

#include "local_studio/music/ClipRules.h"

#include <algorithm>
#include <cmath>

namespace velmo::local_studio {
namespace {

// A whole number from a JSON value, or none.
std::optional<qint64> wholeNumber(const QJsonValue& value) {
    // The bound of 1e9 keeps the cast below in range; 4.0 passes as 4, while 4.5 and "4" give
    // none.
    const double number = value.toDouble(std::nan(""));
    if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 1e9) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

}  // namespace

// A missing or non-object context reads as an empty object, which clipRequestOf then refuses for
// its lack of bars.
QJsonObject musicContextOf(const QJsonObject& body) {
    return body.value(QStringLiteral("musicContext")).toObject();
}

Read<music::ClipRequest> clipRequestOf(const QJsonObject& body, std::uint32_t fallbackSeed) {
    const QJsonObject context = musicContextOf(body);
    const auto bars = wholeNumber(context.value(QStringLiteral("bars")));
    const auto beatsPerBar = wholeNumber(context.value(QStringLiteral("beatsPerBar")));
    // A missing tempo stays NaN and is not tested with the other fields; it reaches
    // music::requestProblem inside the request.
    const double bpm = context.value(QStringLiteral("bpm")).toDouble(std::nan(""));
    if (!bars || !beatsPerBar || !context.value(QStringLiteral("key")).isString() ||
        !context.value(QStringLiteral("scale")).isString()) {
        return QStringLiteral("The music context needs a tempo, a key, a scale, bars and beats per bar.");
    }
    music::ClipRequest request;
    request.prompt = body.value(QStringLiteral("prompt")).toString().toStdString();
    request.genre = body.value(QStringLiteral("genre")).toString().toStdString();
    request.key = context.value(QStringLiteral("key")).toString().toStdString();
    request.scale = context.value(QStringLiteral("scale")).toString().toStdString();
    request.bars = *bars;
    request.beatsPerBar = *beatsPerBar;
    request.bpm = bpm;
    // A seed of -1 becomes 4294967295 in the unsigned cast; an absent or fractional one gives way
    // to fallbackSeed.
    const auto seed = wholeNumber(body.value(QStringLiteral("seed")));
    // Candidate seeds may be negative (the client's wrap-around); any 32 bits of them do.
    request.seed = seed ? static_cast<std::uint32_t>(*seed) : fallbackSeed;
    if (const auto problem = music::requestProblem(request)) {
        return QString::fromStdString(*problem);
    }
    return request;
}

Read<SecondsRange> rangeOf(const QJsonObject& body, const QString& key) {
    const QJsonObject range = body.value(key).toObject();
    const double start = range.value(QStringLiteral("start")).toDouble(std::nan(""));
    const double end = range.value(QStringLiteral("end")).toDouble(std::nan(""));
    // Equal times are refused too, so a SecondsRange answered from here has a length above zero.
    if (!std::isfinite(start) || !std::isfinite(end) || start < 0.0 || end <= start) {
        return QStringLiteral("\"%1\" needs a start and a later end, in seconds.").arg(key);
    }
    return SecondsRange{start, end};
}

Read<double> transformStrengthOf(const QJsonObject& body) {
    const double strength = body.value(QStringLiteral("transformStrength")).toDouble(std::nan(""));
    if (!std::isfinite(strength)) {
        return QStringLiteral("\"transformStrength\" must be a number.");
    }
    // A finite strength outside the range is not refused: 1.7 becomes 1 and -0.2 becomes 0.
    return std::clamp(strength, 0.0, 1.0);
}

Read<double> conditionStrengthOf(const QJsonObject& body) {
    const auto strength =
        music::strengthForCondition(body.value(QStringLiteral("conditionStrength")).toString().toStdString());
    if (!strength) {
        return QStringLiteral("\"conditionStrength\" must be \"xhigh\", \"high\", \"medium\" or \"low\".");
    }
    return *strength;
}

}  // namespace velmo::local_studio
