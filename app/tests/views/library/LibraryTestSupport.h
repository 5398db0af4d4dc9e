#pragma once

// What the library screen's tests share: the kit's scheme and pixel helpers, a controller on the playback
// harness, assets as the gateway lists them and the audio files that stand for their downloads.

#include "gateway/RemoteAsset.h"
#include "playback/playback_harness.h"
#include "views/kit/KitTestSupport.h"

#include <QFile>
#include <QTimeZone>
#include <QUuid>

namespace velmo::views::library::test {

using kit::test::KitTest;

// An asset as the gateway lists it: made by a stem generation on "stable-audio-3", 8 s long, without a
// recorded context (so the session decides its tempo).
inline gateway::RemoteAsset libraryAsset(const QString& id) {
    gateway::RemoteAsset asset;
    asset.assetID = id;
    asset.contentType = QStringLiteral("audio/wav");
    asset.byteSize = 1'411'244;
    asset.operationType = QStringLiteral("stem_generation");
    asset.createdAt = QDateTime(QDate(2024, 5, 1), QTime(12, 34), QTimeZone::utc());
    asset.prompt = QStringLiteral("Dusty breakbeat ") + id;
    asset.model = QStringLiteral("stable-audio-3");
    asset.durationSeconds = 8.0;
    return asset;
}

// The bytes of a stereo WAV holding a sine, as a download would bring them.
inline QByteArray sineWavBytes(const QString& folder, double frequency, double seconds) {
    const QString path = folder + QStringLiteral("/sine-") + QUuid::createUuid().toString(QUuid::Id128) +
                         QStringLiteral(".wav");
    velmo::test::writeSineFile(path, frequency, seconds);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QByteArray bytes = file.readAll();
    file.close();
    QFile::remove(path);
    return bytes;
}

}  // namespace velmo::views::library::test
