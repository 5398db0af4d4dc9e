// Titles and details lines of library cards.

#include "views/library/LibraryRowText.h"

#include <QRegularExpression>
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

namespace {

// The pattern part of a date format (outside quoted text) without the weekday and with short month names.
QString abbreviatePattern(QString pattern) {
    static const QRegularExpression weekday(QStringLiteral("d{3,4}[,\\s]*"));
    pattern.remove(weekday);
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return pattern;
}

}  // namespace

QString abbreviatedDate(const QDate& date, const QLocale& locale) {
    // Quoted text ('de', 'г.') is the locale's own wording and stays as it is; every other part is pattern.
    const QStringList pieces = locale.dateFormat(QLocale::LongFormat).split(QLatin1Char('\''));
    QString format;
    for (qsizetype index = 0; index < pieces.size(); ++index) {
        if (index > 0)
            format += QLatin1Char('\'');
        format += index % 2 == 0 ? abbreviatePattern(pieces[index]) : pieces[index];
    }
    // A weekday at the end leaves its separator behind ("d MMMM yyyy, dddd").
    static const QRegularExpression loose(QStringLiteral("^[,\\s]+|[,\\s]+$"));
    format.remove(loose);
    return locale.toString(date, format);
}

QString libraryDetailsLine(const gateway::RemoteAsset& asset, const QLocale& locale) {
    QStringList parts{modelDisplayName(asset.model)};
    if (asset.durationSeconds)
        parts.append(QString::asprintf("%.2fs", *asset.durationSeconds));
    // Decimal units, as file managers count file sizes.
    parts.append(locale.formattedDataSize(asset.byteSize, 1, QLocale::DataSizeSIFormat));
    const QDateTime local = asset.createdAt.toLocalTime();
    parts.append(abbreviatedDate(local.date(), locale) + QStringLiteral(", ") +
                 locale.toString(local.time(), QLocale::ShortFormat));
    return parts.join(QStringLiteral(" · "));
}

}  // namespace velmo::views::library
