#pragma once

// The gateway's library records: one earlier generation (asset), a page of them, and downloaded audio bytes.

#include "model/MusicContext.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace velmo::gateway {

struct RemoteAsset {
    QString assetID;
    QString contentType = QStringLiteral("audio/mpeg");
    qint64 byteSize = 0;
    // The gateway's name of the operation that made it, such as "stem_generation".
    QString operationType;
    QDateTime createdAt;
    // As the user wrote it.
    std::optional<QString> prompt;
    std::optional<QString> model;
    std::optional<double> durationSeconds;
    std::optional<model::MusicContext> musicContext;
    // The prompt the model received after the gateway's rewrite.
    std::optional<QString> finalPrompt;
    // The only field that changes after the asset is read.
    bool starred = false;

    // Strings compare as canonically equivalent text, timestamps as the same instant.
    friend bool operator==(const RemoteAsset& first, const RemoteAsset& second);
};

struct RemoteAssetPage {
    qint64 page = 0;
    qint64 pageSize = 0;
    // Assets in the whole library.
    qint64 total = 0;
    // In the gateway's order.
    QList<RemoteAsset> assets;

    friend bool operator==(const RemoteAssetPage&, const RemoteAssetPage&) = default;
};

struct RemoteAssetAudio {
    QByteArray data;
    // The response's "Content-Type", absent when it had none.
    std::optional<QString> contentType;

    friend bool operator==(const RemoteAssetAudio&, const RemoteAssetAudio&) = default;
};

// One asset of a listing; none when "assetId", "operationType" or a readable "createdAt" is missing. Every
// other member falls back to its default when missing or of the wrong type.
std::optional<RemoteAsset> parseRemoteAsset(const QJsonObject& object);

// An ISO-8601 internet date-time ("2024-05-01T12:34:56Z", with or without fractional seconds, "Z" or an
// offset such as "+02:00"); none for anything else, a bare date or a blank instead of the "T" included.
std::optional<QDateTime> parseGatewayTimestamp(const QString& text);

// A "musicContext" object of the library: a finite positive "bpm", positive "bars" and "beatsPerBar", a known
// "key" and "scale"; none when any member is missing or invalid.
std::optional<model::MusicContext> parseAssetMusicContext(const QJsonValue& value);

}  // namespace velmo::gateway
