// Track settings and tempo: the small synchronous operations that keep the session and the engine in step.

#include <cmath>

#include "model/LoopRules.h"
#include "playback/GenerationResults.h"

namespace velmo::playback {

namespace {

// The wanted bar count when its loop lasts 3–30 s at this tempo, else the longest that does; the wanted count
// when none does.
qint64 repickLoopBars(qint64 wanted, qint64 beatsPerBar, double bpm) {
    const QList<qint64> allowed = model::allowedLoopBars(beatsPerBar, bpm);
    // The empty check also guards last(), which needs at least one entry. For example, 16 bars of
    // 4 beats at 60 BPM last 64 s, so that count is swapped for the last allowed one.
    if (allowed.contains(wanted) || allowed.isEmpty()) {
        return wanted;
    }
    return allowed.last();
}

// The stepper's next tempo: one BPM away, kept inside 40…240.
double stepperTarget(double bpm, double step) {
    const double next = bpm + step;
    // 240 + 1 comes back as 240 and 40 - 1 as 40, so at a limit the result equals the input. A NaN
    // fails the comparison and gives the minimum.
    return next >= kMinimumSessionBPM ? std::min(next, kMaximumSessionBPM) : kMinimumSessionBPM;
}

}  // namespace

bool MixerController::hasAnyClip() const {
    return std::any_of(session_.tracks.cbegin(), session_.tracks.cend(),
                       [](const model::TrackState& state) { return state.clip.has_value(); });
}

// Takes the tempo as given: the stepper limits and the lock while clips exist are applied by
// canDecreaseBPM and canIncreaseBPM, not here.
void MixerController::setBPM(double bpm) {
    session_.music.bpm = bpm;
    // A bar's length in seconds changes with the tempo, so every track's count is picked again.
    // The new count replaces the old one, and going back to the former tempo does not bring the
    // earlier choice back.
    for (model::TrackState& state : session_.tracks) {
        state.loopBars = repickLoopBars(state.loopBars, session_.music.beatsPerBar, bpm);
    }
    emit sessionChanged(session_);
    velmo_engine_set_bpm(engine_->engine(), static_cast<float>(bpm));
}

bool MixerController::canDecreaseBPM() const {
    if (linkConnectionState_.isConnected() || hasAnyClip()) {
        return false;
    }
    // The step is possible only if clamping leaves a different tempo: 40 stays 40 and gives false,
    // while 40.5 still moves to 40.
    return stepperTarget(session_.music.bpm, -1.0) != session_.music.bpm;
}

bool MixerController::canIncreaseBPM() const {
    if (linkConnectionState_.isConnected() || hasAnyClip()) {
        return false;
    }
    return stepperTarget(session_.music.bpm, 1.0) != session_.music.bpm;
}

void MixerController::setStartStopSyncEnabled(bool enabled) {
    // The transport is told on every call, but the signal goes out only on a real change, so a
    // listener that writes the value back does not set off another one.
    transportSync_.setStartStopSyncEnabled(enabled);
    if (startStopSyncEnabled_ != enabled) {
        startStopSyncEnabled_ = enabled;
        emit startStopSyncEnabledChanged(enabled);
    }
}

void MixerController::setInstrumentLabel(std::optional<QString> label, model::TrackID track) {
    std::optional<QString> trimmed;
    // A missing or blank label is stored as no instrument, which makes displayName fall back to
    // the numbered name.
    if (label && !label->trimmed().isEmpty()) {
        trimmed = label->trimmed();
    }
    updateTrack(track, [&](model::TrackState& state) { state.instrument = trimmed; });
}

QString MixerController::displayName(model::TrackID track) const {
    const auto entry = session_.tracks.find(track);
    if (entry != session_.tracks.end() && entry->instrument) {
        return *entry->instrument;
    }
    // Channels count from zero, so channel 0 reads "Track 1".
    return QStringLiteral("Track %1").arg(VelmoMixerEngine::channelOf(track) + 1);
}

void MixerController::setGain(model::TrackID track, double gain) {
    updateTrack(track, [&](model::TrackState& state) { state.gain = gain; });
    velmo_engine_loop_set_gain(engine_->engine(), static_cast<quint32>(VelmoMixerEngine::channelOf(track)),
                               static_cast<float>(gain));
}

void MixerController::setMuted(model::TrackID track, bool muted) {
    updateTrack(track, [muted](model::TrackState& state) { state.muted = muted; });
    velmo_engine_loop_set_mute(engine_->engine(), static_cast<quint32>(VelmoMixerEngine::channelOf(track)),
                               muted);
}

void MixerController::setSoloed(model::TrackID track, bool soloed) {
    updateTrack(track, [soloed](model::TrackState& state) { state.soloed = soloed; });
    velmo_engine_loop_set_solo(engine_->engine(), static_cast<quint32>(VelmoMixerEngine::channelOf(track)),
                               soloed);
}

void MixerController::setLoopBars(qint64 bars, model::TrackID track) {
    // Only the track's wanted length changes, which trackMusicContext passes to the next
    // generation; a clip already there keeps the bar count in its own context.
    updateTrack(track, [&](model::TrackState& state) {
        state.loopBars = repickLoopBars(bars, session_.music.beatsPerBar, session_.music.bpm);
    });
}

void MixerController::setTrim(model::TrackID track, double start, double end) {
    const auto entry = session_.tracks.find(track);
    if (entry == session_.tracks.end() || !entry->clip) {
        return;
    }
    // A reference into the session, not a copy: the edits below change the track in place without
    // updateTrack, hence the explicit signal at the end.
    model::Clip& clip = *entry->clip;
    const model::Trim snapped =
        model::snapTrimToGrid(clip.context.bars, clip.context.beatsPerBar, start, end);
    clip.trim = snapped;
    // The engine gets the snapped range rather than the requested one, so that playback and
    // session agree.
    engine_->applyTrim(track, snapped.start, snapped.end);
    // The section is refitted against the new trim, since its old position may now lie outside the
    // loop.
    if (entry->section) {
        entry->section =
            model::fitSectionToBars(clip.context.bars, clip.context.beatsPerBar, entry->section->start,
                                    entry->section->end, snapped.start, snapped.end, clip.context.bpm);
    }
    emit sessionChanged(session_);
}

void MixerController::setSection(std::optional<model::Trim> section, model::TrackID track) {
    const auto entry = session_.tracks.find(track);
    if (entry == session_.tracks.end() || !entry->clip) {
        return;
    }
    const model::Clip& clip = *entry->clip;
    // Passing no section clears the highlight; otherwise the request is fitted to the bars within
    // the current trim.
    entry->section =
        section ? model::fitSectionToBars(clip.context.bars, clip.context.beatsPerBar, section->start,
                                          section->end, clip.trim.start, clip.trim.end, clip.context.bpm)
                : std::nullopt;
    emit sessionChanged(session_);
}

bool MixerController::isBusy(model::TrackID track) const {
    // Reads the track's status alone. An open chooser is a separate condition, so callers that
    // need both also ask hasOpenChooser.
    const auto entry = session_.tracks.find(track);
    return entry != session_.tracks.end() && entry->status.isBusy();
}

QString MixerController::promptText(model::TrackID track) const {
    const auto entry = session_.tracks.find(track);
    return entry != session_.tracks.end() ? entry->effectiveStemPrompt() : model::defaultStemPrompt();
}

bool MixerController::canGenerate(model::TrackID track) const {
    const double bpm = session_.music.bpm;
    if (!tempoAllowsGeneration(bpm) || isBusy(track) || hasOpenChooser(track)) {
        return false;
    }
    const auto entry = session_.tracks.find(track);
    // Tests the typed prompt, not the text from promptText, which can be a default. transformClip
    // and editSection make no such test, so they can run with a blank prompt.
    return entry != session_.tracks.end() && !entry->prompt.trimmed().isEmpty();
}

}  // namespace velmo::playback
