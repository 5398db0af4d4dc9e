#pragma once

// The musical frame of a session or of a clip.

#include "model/SessionEnums.h"

#include <QJsonObject>

#include <optional>

namespace velmo::model {

struct MusicContext {
    double bpm = 120.0;
    MusicalKey key = MusicalKey::c;
    MusicalScale scale = MusicalScale::minor;
    qint64 bars = 4;
    qint64 beatsPerBar = 4;

    // bars × beatsPerBar × 60 / bpm.
    double seconds() const;

    // Keyed form: "bpm", "key", "scale", "bars", "beatsPerBar", every key required, enumerations as raw
    // values.
    QJsonObject toJson() const;
    static std::optional<MusicContext> fromJson(const QJsonObject& object);

    // Every field, NaN tempos included (a NaN makes the value unequal even to itself).
    friend bool operator==(const MusicContext&, const MusicContext&) = default;
};

}  // namespace velmo::model
