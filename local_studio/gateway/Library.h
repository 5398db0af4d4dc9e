#pragma once

// What the stand-in gateway keeps across runs, in one private folder (mode 0700): the credit balance and the
// library's metadata in "library.json" (rewritten whole and atomically on every change, so a crash leaves
// the previous version), each clip's audio as one file of its own under "clips/" (what can be made from it,
// such as its stems, is made when asked), and uploaded references under "references/". Nothing of the audio
// stays in memory.
//
// Thread: the GUI thread.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace velmo::local_studio {

struct LibraryClip {
    QString assetID;
    QString operationType;
    QDateTime createdAt;
    QString prompt;
    QString model;
    double durationSeconds = 0;
    QJsonObject musicContext;
    bool starred = false;
    qint64 byteSize = 0;
    // How to make the clip again (a Recipe), when the music can; empty otherwise.
    QJsonObject recipe;
};

class Library {
public:
    static constexpr qint64 kInitialCredits = 100;

    // Opens the library in `folder`, making the folder (0700) and a fresh library when there is none.
    explicit Library(QString folder);

    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Empty when the library could be opened; otherwise what went wrong, for the user.
    const QString& error() const { return error_; }
    const QString& folder() const { return folder_; }

    qint64 credits() const { return credits_; }
    // Takes one credit; false (and nothing taken) when none is left or the balance could not be saved.
    bool spendCredit();

    // Newest first.
    const QList<LibraryClip>& clips() const { return clips_; }
    const LibraryClip* find(const QString& assetID) const;
    // Stores the audio and adds the clip with a fresh asset id, which it returns; none when either could not
    // be written (then nothing was added).
    std::optional<QString> add(LibraryClip clip, const QByteArray& audio);
    // The clip's audio read from disk; none when it is gone.
    std::optional<QByteArray> audio(const QString& assetID) const;
    bool setStarred(const QString& assetID, bool starred);

    // Stores an uploaded reference and returns its song id; none when it could not be written.
    std::optional<QString> addReference(const QByteArray& audio);
    // The file of a stored reference, read by whoever makes audio from it; none for an id of none.
    std::optional<QString> referenceFile(const QString& songID) const;

private:
    bool load();
    bool save();
    QString clipPath(const QString& assetID) const;

    QString folder_;
    QString error_;
    qint64 credits_ = kInitialCredits;
    QList<LibraryClip> clips_;
};

// The asset ids and song ids the library makes; anything else names nothing in it.
bool isLibraryID(const QString& id);

}  // namespace velmo::local_studio
