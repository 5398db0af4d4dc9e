#include "library/LibraryCacheNames.h"

#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmo::library {

namespace {

constexpr qsizetype kSlugCharacters = 40;
// The longest file name the file systems we write to accept, in bytes.
constexpr qsizetype kMaximumFileNameBytes = 255;

// A user-perceived character counts as a letter or digit by its first code point, so an accent that
// follows a letter stays with it.
bool isLetterOrNumber(QStringView character) {
    if (character.isEmpty()) {
        return false;
    }
    const char32_t first = character.toUcs4().value(0);
    return QChar::isLetter(first) || QChar::isNumber(first);
}

// Blanks of every kind and tabs; line breaks are not trimmed.
bool isBlank(QChar character) {
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

// No loop lasts a day; a longer duration from the server is written as a day.
constexpr double kLongestDurationSeconds = 24 * 60 * 60;

QString formattedDuration(double seconds) {
    if (!std::isfinite(seconds)) {
        return {};
    }
    // The C formatter, for the same rounding as the printf format the names are defined by.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "-%.0fs", std::clamp(seconds, 0.0, kLongestDurationSeconds));
    return QString::fromLatin1(buffer);
}

// The longest start of `text` of whole user-perceived characters that takes at most `bytes` in UTF-8.
QString cutToBytes(const QString& text, qsizetype bytes) {
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype used = 0;
    for (qsizetype end = characters.toNextBoundary(); end != -1; end = characters.toNextBoundary()) {
        used += QStringView(text).mid(kept, end - kept).toUtf8().size();
        if (used > bytes) {
            break;
        }
        kept = end;
    }
    return text.left(kept);
}

}  // namespace

std::optional<QString> librarySlug(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    const QString lower = text->toLower();
    QStringList runs;
    QString run;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, lower);
    qsizetype start = 0;
    for (qsizetype end = characters.toNextBoundary(); end != -1; end = characters.toNextBoundary()) {
        const QStringView character = QStringView(lower).mid(start, end - start);
        start = end;
        if (isLetterOrNumber(character)) {
            run += character;
        } else if (!run.isEmpty()) {
            runs.append(run);
            run.clear();
        }
    }
    if (!run.isEmpty()) {
        runs.append(run);
    }
    if (runs.isEmpty()) {
        return std::nullopt;
    }
    // Every run begins with a letter or digit, so joining never merges characters across a "-"; the cut
    // counts user-perceived characters, not code units.
    const QString joined = runs.join(u'-');
    QTextBoundaryFinder cut(QTextBoundaryFinder::Grapheme, joined);
    qsizetype length = 0;
    for (qsizetype counted = 0; counted < kSlugCharacters; ++counted) {
        const qsizetype next = cut.toNextBoundary();
        if (next == -1) {
            break;
        }
        length = next;
    }
    return joined.left(length);
}

QString libraryFileExtension(const QString& contentType) {
    const QStringList pieces = contentType.split(u';', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        return QStringLiteral("mp3");
    }
    const QString& first = pieces.front();
    qsizetype begin = 0;
    qsizetype end = first.size();
    while (begin < end && isBlank(first[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(first[end - 1])) {
        --end;
    }
    const QString mediaType = first.mid(begin, end - begin);
    if (mediaType == u"audio/wav" || mediaType == u"audio/wave" || mediaType == u"audio/x-wav") {
        return QStringLiteral("wav");
    }
    if (mediaType == u"audio/aac") {
        return QStringLiteral("aac");
    }
    if (mediaType == u"audio/mp4" || mediaType == u"audio/x-m4a") {
        return QStringLiteral("m4a");
    }
    return QStringLiteral("mp3");
}

QString libraryCacheFileName(const gateway::RemoteAsset& asset, const std::optional<QString>& contentType) {
    QString base = librarySlug(asset.prompt).value_or(QString());
    if (base.isEmpty()) {
        base = librarySlug(asset.operationType).value_or(QStringLiteral("loop"));
    }
    const QString duration = asset.durationSeconds ? formattedDuration(*asset.durationSeconds) : QString();
    const QString extension = libraryFileExtension(contentType.value_or(asset.contentType));
    const QString prefix = QStringLiteral("Korvandel-");
    // Forty characters may each carry any number of combining marks: the slug gives way so the whole name
    // fits a file name, and a slug with no whole character left is a "loop".
    const qsizetype room = kMaximumFileNameBytes - prefix.size() - duration.size() - 1 - extension.size();
    base = cutToBytes(base, room);
    if (base.isEmpty()) {
        base = QStringLiteral("loop");
    }
    return prefix + base + duration + u'.' + extension;
}

std::optional<QString> libraryAssetFolderName(const QString& assetID) {
    if (assetID.isEmpty() || assetID == u"." || assetID == u".." || assetID.contains(u'/')) {
        return std::nullopt;
    }
    const QByteArray encoded = QUrl::toPercentEncoding(assetID);
    if (encoded.size() > kMaximumFileNameBytes) {
        return std::nullopt;
    }
    return QString::fromLatin1(encoded);
}

}  // namespace velmo::library
