#pragma once

// Previews one library asset at a time, apart from the mixer: the cached file is decoded and played once on
// the player's own audio output. The player publishes which asset plays; how far it has come lives on a
// separate progress object, so that the frequent position updates redraw only the playhead that shows them.

#include "library/PreviewSound.h"
#include "platform/AudioOutput.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velmo::library {

class AudioPreviewProgress final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Position of the current preview, 0…1 of the file's duration; 0 when nothing plays.
    double fraction() const { return fraction_; }

    // Thread: main. Clamps to 0…1 (anything not ≥ 0, NaN included, is 0) and stores and publishes the value
    // only when it moved by more than 0.001, so a playhead redraws for visible steps only.
    void update(double fraction);

signals:
    void fractionChanged(double fraction);

private:
    friend class AudioPreviewPlayer;
    // Back to 0 without the threshold, so the reset at a stop is never swallowed.
    void reset();

    double fraction_ = 0.0;
};

class AudioPreviewPlayer final : public QObject {
    Q_OBJECT

public:
    // The library screen ticks every 0.05 s.
    static constexpr double kDefaultTickInterval = 0.05;
    // The rate previews are decoded to when the player makes its own output.
    static constexpr double kOutputSampleRate = 44100.0;

    // Without an output the player opens the application's default output (see createAudioOutput) when the
    // first preview starts, and keeps it for its lifetime.
    explicit AudioPreviewPlayer(double tickInterval = kDefaultTickInterval,
                                std::unique_ptr<platform::AudioOutput> output = nullptr,
                                QObject* parent = nullptr);
    // Ends the preview silently: the output stops, nothing is published.
    ~AudioPreviewPlayer() override;

    // Thread: main, for everything below.
    const std::optional<QString>& playingAssetID() const { return playingAssetID_; }
    AudioPreviewProgress* progress() const { return progress_; }
    double tickInterval() const { return tickInterval_; }
    // Whether a preview's file is being decoded; nothing plays during that time.
    bool isOpening() const { return openingAssetID_.has_value(); }

    // Starts the preview of `assetID` from `file`, or ends it when that asset is playing or still being
    // opened. Any other preview ends before the new file is opened. The file is decoded off the GUI thread;
    // the result is true when the call ended the asset's preview or started the new one, false when the file
    // does not play or another call superseded it while it was being decoded.
    QCoro::Task<bool> togglePreview(QString assetID, QUrl file);
    // Ends whatever plays or is being opened; always publishes the absent asset, and a fraction of 0 when it
    // was not 0 already.
    void stop();
    // One step of the tick timer: ends a preview whose file has played to its end, otherwise publishes the
    // position. Public so that tests step it without waiting for the timer.
    void tick();

signals:
    // Published by every start and stop, also when the asset did not change.
    void playingAssetIDChanged(const std::optional<QString>& assetID);

private:
    static QCoro::Task<bool> openAndPlay(QPointer<AudioPreviewPlayer> player, QString assetID, QUrl file,
                                         quint64 attempt, double sampleRate);
    platform::AudioOutput& output();
    void startTicking();

    double tickInterval_;
    AudioPreviewProgress* progress_;
    std::unique_ptr<platform::AudioOutput> output_;
    std::unique_ptr<PreviewSound> player_;
    QTimer* timer_ = nullptr;
    std::optional<QString> playingAssetID_;
    // The asset whose file is being decoded, and the count that tells a decode whether it still counts.
    std::optional<QString> openingAssetID_;
    quint64 openAttempt_ = 0;
};

}  // namespace velmo::library
