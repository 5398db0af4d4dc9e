/*
 * Plays one file at a time: the file is decoded off the GUI thread, played once on a single
 * output, and a timer turns its position into a fraction. A toggle stops what is there, takes a
 * new attempt number and waits for the decode. The number is compared afterwards, so an overtaken
 * result is dropped. A user's stop, a new preview and the end of a file share one stop, which also
 * advances the number.
 */
#include "library/AudioPreviewPlayer.h"

#include "platform/BackgroundWork.h"

#include <algorithm>
#include <cmath>

namespace velmo::library {

namespace {

// The smallest visible step of a playhead: finer changes are not published.
constexpr double kPublishedStep = 0.001;

QCoro::Task<bool> immediately(bool result) {
    co_return result;
}

}  // namespace

void AudioPreviewProgress::update(double fraction) {
    const double clamped = fraction >= 0.0 ? std::min(fraction, 1.0) : 0.0;
    // Compared with the last published value, not the last tick, so small steps add up: at 0.05 s
    // a tick, a 60 s file moves about 0.0008 each time and is published about every second tick.
    if (std::abs(clamped - fraction_) > kPublishedStep) {
        fraction_ = clamped;
        emit fractionChanged(fraction_);
    }
}

void AudioPreviewProgress::reset() {
    if (fraction_ != 0.0) {
        fraction_ = 0.0;
        emit fractionChanged(fraction_);
    }
}

AudioPreviewPlayer::AudioPreviewPlayer(double tickInterval, std::unique_ptr<platform::AudioOutput> output,
                                       QObject* parent)
    : QObject(parent),
      tickInterval_(tickInterval),
      progress_(new AudioPreviewProgress(this)),
      output_(std::move(output)),
      timer_(new QTimer(this)) {
    // Whole milliseconds, at least one: a timer of no interval would spin the event loop.
    const double milliseconds = std::isfinite(tickInterval) ? std::round(tickInterval * 1000.0) : 1.0;
    // 0.05 s becomes 50 ms; the upper bound of an hour keeps the cast within the range of int.
    timer_->setInterval(static_cast<int>(std::clamp(milliseconds, 1.0, 3'600'000.0)));
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &AudioPreviewPlayer::tick);
}

AudioPreviewPlayer::~AudioPreviewPlayer() {
    timer_->stop();
    // Stops the output before the output itself goes away.
    player_.reset();
}

platform::AudioOutput& AudioPreviewPlayer::output() {
    if (!output_) {
        output_ = platform::createAudioOutput(kOutputSampleRate);
    }
    return *output_;
}

QCoro::Task<bool> AudioPreviewPlayer::togglePreview(QString assetID, QUrl file) {
    if (playingAssetID_ == assetID || openingAssetID_ == assetID) {
        stop();
        return immediately(true);
    }
    stop();
    // Taken after stop(), which advances the count too; a number taken before it would already be
    // outdated and the preview would never start.
    const quint64 attempt = ++openAttempt_;
    openingAssetID_ = assetID;
    const double sampleRate = output().sampleRate();
    return openAndPlay(QPointer<AudioPreviewPlayer>(this), std::move(assetID), std::move(file), attempt,
                       sampleRate);
}

// Static and given a QPointer because the player may be destroyed while the decode is awaited; no
// member may be touched before the check that follows.
QCoro::Task<bool> AudioPreviewPlayer::openAndPlay(QPointer<AudioPreviewPlayer> player, QString assetID,
                                                  QUrl file, quint64 attempt, double sampleRate) {
    using Decoded = platform::Expected<std::shared_ptr<const PreviewAudio>, platform::AudioFileError>;
    auto decode = [file, sampleRate] { return PreviewAudio::decode(file, sampleRate); };
    QCoro::Task<Decoded> decoding = platform::runInBackground<Decoded>(std::move(decode));
    Decoded decoded = co_await decoding;
    // A stop, another preview or the player's end while the file was decoded: this preview no longer counts.
    if (!player || player->openAttempt_ != attempt) {
        co_return false;
    }
    // Cleared before the failure returns; otherwise a file that does not decode would leave
    // isOpening() true, and the next toggle of that asset would only stop it.
    player->openingAssetID_.reset();
    if (!decoded) {
        co_return false;
    }
    auto sound = std::make_unique<PreviewSound>(std::move(decoded).value(), player->output());
    if (!sound->play()) {
        co_return false;
    }
    // Stored only once it plays, so a failure leaves the stopped state that togglePreview already
    // published.
    player->player_ = std::move(sound);
    player->playingAssetID_ = assetID;
    player->startTicking();
    emit player->playingAssetIDChanged(player->playingAssetID_);
    co_return true;
}

void AudioPreviewPlayer::startTicking() {
    timer_->start();
}

void AudioPreviewPlayer::stop() {
    timer_->stop();
    if (player_) {
        player_->stop();
        player_.reset();
    }
    // A file still being decoded is dropped when its decode ends.
    openingAssetID_.reset();
    // Without this step a decode in flight would still match its number and start playing after
    // the stop.
    ++openAttempt_;
    playingAssetID_.reset();
    emit playingAssetIDChanged(playingAssetID_);
    progress_->reset();
}

void AudioPreviewPlayer::tick() {
    if (!player_) {
        return;
    }
    if (!player_->isPlaying()) {
        stop();
        return;
    }
    const double duration = player_->duration();
    if (duration > 0.0) {
        progress_->update(player_->currentTime() / duration);
    }
}

}  // namespace velmo::library
