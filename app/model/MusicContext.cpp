#include "model/MusicContext.h"

#include "platform/JsonReaders.h"

#include <cmath>

namespace velmo::model {

double MusicContext::seconds() const {
    return static_cast<double>(bars * beatsPerBar) * 60.0 / bpm;
}

QJsonObject MusicContext::toJson() const {
    return QJsonObject{
        {QStringLiteral("bpm"), bpm},
        {QStringLiteral("key"), rawValue(key)},
        {QStringLiteral("scale"), rawValue(scale)},
        {QStringLiteral("bars"), bars},
        {QStringLiteral("beatsPerBar"), beatsPerBar},
    };
}

std::optional<MusicContext> MusicContext::fromJson(const QJsonObject& object) {
    const auto bpm = platform::json::number(object.value(QStringLiteral("bpm")));
    const auto key = model::fromJson<MusicalKey>(object.value(QStringLiteral("key")));
    const auto scale = model::fromJson<MusicalScale>(object.value(QStringLiteral("scale")));
    const auto bars = platform::json::integer(object.value(QStringLiteral("bars")));
    const auto beatsPerBar = platform::json::integer(object.value(QStringLiteral("beatsPerBar")));
    if (!bpm || !key || !scale || !bars || !beatsPerBar) {
        return std::nullopt;
    }
    // Contexts may come from the server: a tempo or bar count that no clip can have would later divide by
    // zero or size buffers from nonsense, so it is refused here.
    if (!(std::isfinite(*bpm) && *bpm > 0.0) || *bars <= 0 || *beatsPerBar <= 0) {
        return std::nullopt;
    }
    return MusicContext{*bpm, *key, *scale, *bars, *beatsPerBar};
}

}  // namespace velmo::model
