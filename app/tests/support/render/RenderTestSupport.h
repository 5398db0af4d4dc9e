#pragma once

// Shared by the render tests: a private temporary root per test, sessions with clips, and a renderer double
// that the test holds and releases from the GUI thread while the store waits on a pool thread.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "model/MixerSession.h"
#include "platform/PrivateTemporaryFolder.h"
#include "render/StemFiles.h"
#include "render/TrackRenderer.h"

namespace velmo::render {

namespace rendertest {

// Points the process's temporary directory at a fresh folder for the test's life, so every stem the test
// makes can be found, and checked gone, under it.
class TemporaryRoot {
public:
    TemporaryRoot() : previous_(qgetenv("TMPDIR")) { qputenv("TMPDIR", root_.path().toLocal8Bit()); }
    ~TemporaryRoot() { qputenv("TMPDIR", previous_); }

    QString path() const { return root_.path(); }
    QString stemsFolder() const {
        return platform::privateTemporaryFolder().value() + QStringLiteral("/korvandel-stems");
    }
    // Every file and folder below the stems folder.
    QStringList stemEntries() const {
        QStringList entries;
        QDirIterator it(stemsFolder(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            entries.append(it.next());
        }
        return entries;
    }

private:
    QByteArray previous_;
    QTemporaryDir root_;
};

inline model::Clip clipAt(const QString& path, double sourceBPM = 120.0, qint64 bars = 4) {
    return model::Clip::make(
        QUrl::fromLocalFile(path), sourceBPM,
        model::MusicContext{sourceBPM, model::MusicalKey::c, model::MusicalScale::minor, bars, 4});
}

inline model::MixerSession sessionWith(std::initializer_list<std::pair<model::TrackID, model::Clip>> clips) {
    model::MixerSession session = model::MixerSession::defaultSession();
    for (const auto& [track, clip] : clips) {
        session.tracks[track].clip = clip;
    }
    return session;
}

// Renders by writing a small file into a fresh stem folder. While held, each render waits for one release.
class FakeRenderer final : public TrackRenderer {
public:
    platform::Expected<QUrl, TrackRenderFailure> render(const TrackRenderSnapshot& snapshot) const override {
        std::unique_lock lock(mutex_);
        started_.push_back(snapshot);
        ++running_;
        maximumRunning_ = std::max(maximumRunning_, running_);
        changed_.wait(lock, [this] { return !held_ || permits_ > 0; });
        if (held_) {
            --permits_;
        }
        --running_;
        ++finished_;
        const auto failure = failures_.find(snapshot.track);
        if (failure != failures_.end()) {
            return platform::Unexpected(failure->second);
        }
        lock.unlock();
        auto url = makeStemOutputURL(QStringLiteral("stem.wav"));
        if (!url) {
            return url;
        }
        QFile file(url->toLocalFile());
        if (!file.open(QIODevice::WriteOnly) || file.write("RIFF") != 4) {
            return platform::Unexpected(TrackRenderFailure(TrackRenderError::renderFailed));
        }
        return url;
    }

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release(int renders = 1) {
        {
            std::lock_guard lock(mutex_);
            permits_ += renders;
        }
        changed_.notify_all();
    }
    void releaseAll() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    void failWith(model::TrackID track, TrackRenderFailure failure) {
        std::lock_guard lock(mutex_);
        failures_.insert_or_assign(track, failure);
    }
    std::vector<TrackRenderSnapshot> started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    int startedCount() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(started_.size());
    }
    int finishedCount() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    int maximumRunning() const {
        std::lock_guard lock(mutex_);
        return maximumRunning_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::vector<TrackRenderSnapshot> started_;
    mutable int running_ = 0;
    mutable int maximumRunning_ = 0;
    mutable int finished_ = 0;
    mutable int permits_ = 0;
    bool held_ = false;
    std::map<model::TrackID, TrackRenderFailure> failures_;
};

// Runs the event loop until the condition holds; false after a generous limit. Four real stems take over 20 s
// in a sanitizer build on a busy machine, and the limit only costs time when a test is failing anyway.
template <typename Condition>
bool waitFor(Condition condition) {
    return QTest::qWaitFor(condition, 60'000);
}

}  // namespace rendertest

}  // namespace velmo::render
