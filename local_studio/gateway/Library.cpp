/*
 * Keeps a music library on disk: the clip list and the credit count in one JSON file, and the
 * audio in WAV files beside it. The constructor makes the folders and loads the list, leaving a
 * message in error_ if either fails. Every later change to credits or clips is made in memory
 * first, then written out by save(), and undone if that fails, so memory and file keep agreeing.
 * Uploaded references stay out of the JSON; they exist only as files, and the oldest are pruned.
 */
#include "local_studio/gateway/Library.h"

#include "local_studio/auth/OwnerOnlyFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

namespace velmo::local_studio {
namespace {

// References are only needed by the requests that follow their upload; older ones are deleted.
constexpr qsizetype kKeptReferences = 16;

QString newID() {
    // Qt writes UUIDs in lower-case hex, which is the form isLibraryID() accepts.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
    // or crash midway leaves the previous library intact.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Audio goes into files of fresh names that nothing refers to until the library is saved after them, so a
// plain write will do (and spares the disk a sync).
bool writeNew(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // flush() brings out write errors, such as a full disk, while they can still be reported; the
    // destructor would swallow them.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(bytes) == bytes.size() &&
        file.flush()) {
        return true;
    }
    file.remove();
    return false;
}

// An empty optional means the file could not be opened; an empty file gives an empty array
// instead.
std::optional<QByteArray> readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// Libraries written by earlier versions named their operations in words of their own; the gateway's names
// are these.
QString gatewayOperationType(const QString& stored) {
    static const QHash<QString, QString> renamed{
        {QStringLiteral("transform"), QStringLiteral("music_transform")},
        {QStringLiteral("variation"), QStringLiteral("music_variation")},
        {QStringLiteral("section_edit"), QStringLiteral("music_inpaint")}};
    // Names not in the table pass through unchanged, so "variation" becomes "music_variation",
    // while "music_variation" stays as it is.
    return renamed.value(stored, stored);
}

// The keys must match those in fromJson(); a new field has to be added to both or it is lost on
// the next load.
QJsonObject toJson(const LibraryClip& clip) {
    return QJsonObject{{QStringLiteral("assetId"), clip.assetID},
                       {QStringLiteral("operationType"), clip.operationType},
                       {QStringLiteral("createdAt"), clip.createdAt.toString(Qt::ISODateWithMs)},
                       {QStringLiteral("prompt"), clip.prompt},
                       {QStringLiteral("model"), clip.model},
                       {QStringLiteral("durationSeconds"), clip.durationSeconds},
                       {QStringLiteral("musicContext"), clip.musicContext},
                       {QStringLiteral("starred"), clip.starred},
                       {QStringLiteral("byteSize"), clip.byteSize},
                       {QStringLiteral("recipe"), clip.recipe}};
}

std::optional<LibraryClip> fromJson(const QJsonObject& object) {
    LibraryClip clip;
    clip.assetID = object.value(QStringLiteral("assetId")).toString();
    clip.createdAt =
        QDateTime::fromString(object.value(QStringLiteral("createdAt")).toString(), Qt::ISODateWithMs);
    // Only the ID and the date are required; other missing fields fall back to empty, zero or
    // false. The ID is checked because clipPath() builds a file name from it.
    if (!isLibraryID(clip.assetID) || !clip.createdAt.isValid()) {
        return std::nullopt;
    }
    clip.operationType = gatewayOperationType(object.value(QStringLiteral("operationType")).toString());
    clip.prompt = object.value(QStringLiteral("prompt")).toString();
    clip.model = object.value(QStringLiteral("model")).toString();
    clip.durationSeconds = object.value(QStringLiteral("durationSeconds")).toDouble();
    clip.musicContext = object.value(QStringLiteral("musicContext")).toObject();
    clip.starred = object.value(QStringLiteral("starred")).toBool();
    clip.byteSize = object.value(QStringLiteral("byteSize")).toInteger();
    clip.recipe = object.value(QStringLiteral("recipe")).toObject();
    return clip;
}

}  // namespace

// Accepts lower-case hex in groups of 8-4-4-4-12. A slash or a dot cannot match, which keeps an ID
// from naming a path in another folder.
bool isLibraryID(const QString& id) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return pattern.match(id).hasMatch();
}

Library::Library(QString folder) : folder_(std::move(folder)) {
    // The parent comes first because the other two lie inside it. The first failure stops
    // construction before anything is loaded.
    for (const QString& path :
         {folder_, folder_ + QStringLiteral("/clips"), folder_ + QStringLiteral("/references")}) {
        if (!makeOwnerOnlyFolder(path)) {
            error_ = QStringLiteral("cannot make the private folder %1").arg(path);
            return;
        }
    }
    if (!load()) {
        error_ =
            QStringLiteral("%1/library.json is damaged; korvandel-local --reset starts afresh").arg(folder_);
    }
}

bool Library::load() {
    const auto bytes = readWhole(folder_ + QStringLiteral("/library.json"));
    if (!bytes) {
        // No file means a first start, so one is written with the starting values. A file that
        // exists but cannot be opened fails the load instead of being overwritten.
        return !QFileInfo::exists(folder_ + QStringLiteral("/library.json")) && save();
    }
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parsed);
    const QJsonValue credits = document.object().value(QStringLiteral("credits"));
    // Credits must be present as a number; otherwise a missing value would quietly read as 0.
    // Looking it up before this check is harmless, as a failed parse yields an empty object.
    if (parsed.error != QJsonParseError::NoError || !document.isObject() || !credits.isDouble()) {
        return false;
    }
    credits_ = credits.toInteger();
    for (const QJsonValue entry : document.object().value(QStringLiteral("clips")).toArray()) {
        // An entry that fromJson() refuses is left out, and the others still load in their stored
        // order.
        if (const auto clip = fromJson(entry.toObject())) {
            clips_.append(*clip);
        }
    }
    return true;
}

// Rewrites the whole document each time, so credits and clips are replaced together. Callers
// change memory before calling and must restore it when this returns false.
bool Library::save() {
    QJsonArray clips;
    for (const LibraryClip& clip : clips_) {
        clips.append(toJson(clip));
    }
    const QJsonObject document{{QStringLiteral("credits"), credits_}, {QStringLiteral("clips"), clips}};
    return writeAtomically(folder_ + QStringLiteral("/library.json"), QJsonDocument(document).toJson());
}

// False means either that no credit is left or that the new count could not be saved; in both
// cases the count is unchanged. With 1 credit, the first call saves 0 and succeeds, and the next
// returns false without touching the disk.
bool Library::spendCredit() {
    if (credits_ <= 0) {
        return false;
    }
    --credits_;
    if (!save()) {
        ++credits_;
        return false;
    }
    return true;
}

// The pointer refers into clips_, so it must not be kept across a call that changes the list.
const LibraryClip* Library::find(const QString& assetID) const {
    for (const LibraryClip& clip : clips_) {
        if (clip.assetID == assetID) {
            return &clip;
        }
    }
    return nullptr;
}

QString Library::clipPath(const QString& assetID) const {
    return folder_ + QStringLiteral("/clips/") + assetID + QStringLiteral(".wav");
}

std::optional<QString> Library::add(LibraryClip clip, const QByteArray& audio) {
    // The ID and size are set here, replacing whatever the caller filled in; the other fields are
    // stored as given.
    clip.assetID = newID();
    clip.byteSize = audio.size();
    const QString path = clipPath(clip.assetID);
    // The audio is written before the list names it. A crash between the two steps leaves an
    // unlisted file, not a listed clip without sound.
    if (!writeNew(path, audio)) {
        return std::nullopt;
    }
    // New clips go to the front, which is why removeFirst() undoes exactly this step if saving
    // fails.
    clips_.prepend(clip);
    if (!save()) {
        clips_.removeFirst();
        QFile::remove(path);
        return std::nullopt;
    }
    return clip.assetID;
}

std::optional<QByteArray> Library::audio(const QString& assetID) const {
    // Only IDs already in the list reach the file system, so a caller's string is never turned
    // into a path unchecked.
    if (find(assetID) == nullptr) {
        return std::nullopt;
    }
    return readWhole(clipPath(assetID));
}

bool Library::setStarred(const QString& assetID, bool starred) {
    for (LibraryClip& clip : clips_) {
        if (clip.assetID == assetID) {
            const bool before = clip.starred;
            // The loop variable is a reference into clips_, so save() already writes the new
            // value; the old one is kept for restoring it on failure.
            clip.starred = starred;
            if (!save()) {
                clip.starred = before;
                return false;
            }
            return true;
        }
    }
    return false;
}

std::optional<QString> Library::addReference(const QByteArray& audio) {
    const QString songID = newID();
    QDir references(folder_ + QStringLiteral("/references"));
    if (!writeNew(references.filePath(songID + QStringLiteral(".wav")), audio)) {
        return std::nullopt;
    }
    // QDir::Time sorts newest first, so everything from index 16 on is surplus. With 17 files,
    // only the one at index 16, the oldest, is deleted.
    const QFileInfoList kept = references.entryInfoList(QDir::Files, QDir::Time);
    for (qsizetype index = kKeptReferences; index < kept.size(); ++index) {
        QFile::remove(kept[index].filePath());
    }
    return songID;
}

std::optional<QString> Library::referenceFile(const QString& songID) const {
    const QString path = folder_ + QStringLiteral("/references/") + songID + QStringLiteral(".wav");
    // The ID is checked before the disk is touched. A reference that has since been pruned gives
    // an empty result, just like an unknown one.
    if (!isLibraryID(songID) || !QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace velmo::local_studio
