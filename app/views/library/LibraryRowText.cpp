// Titles and details lines of library cards.

#include "views/library/LibraryRowText.h"

#include <QStringList>

namespace velmo::views::library {

QString operationDisplayName(const QString& operationType) {
    if (operationType == QLatin1String("stem_generation"))
        return QStringLiteral("Stem generation");
    if (operationType == QLatin1String("music_transform"))
        return QStringLiteral("Transform");
    if (operationType == QLatin1String("music_variation"))
        return QStringLiteral("Variation");
    if (operationType == QLatin1String("music_extension"))
        return QStringLiteral("Extension");
    return operationType;
}

QString modelDisplayName(const std::optional<QString>& model) {
    if (!model)
        return QStringLiteral("—");
    if (*model == QLatin1String("elevenlabs"))
        return QStringLiteral("ElevenLabs");
    if (*model == QLatin1String("stable-audio-3"))
        return QStringLiteral("Stable Audio 3");
    if (*model == QLatin1String("music_v2"))
        return QStringLiteral("ElevenLabs Music v2");
    return *model;
}

QString libraryDetailsLine(const gateway::RemoteAsset& asset, const QLocale& locale) {
    QStringList parts{modelDisplayName(asset.model)};
    if (asset.durationSeconds)
        parts.append(QString::asprintf("%.2fs", *asset.durationSeconds));
    // Decimal units, as file managers count file sizes.
    parts.append(locale.formattedDataSize(asset.byteSize, 1, QLocale::DataSizeSIFormat));
    const QDateTime local = asset.createdAt.toLocalTime();
    parts.append(locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") +
                 locale.toString(local.time(), QLocale::ShortFormat));
    return parts.join(QStringLiteral(" · "));
}

}  // namespace velmo::views::library
