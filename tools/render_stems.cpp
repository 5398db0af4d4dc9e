// Listening tool: builds a small session of four generated loops (drums, bass, melody, texture in C minor at
// 120 BPM, two bars each), gives each track a gain and some of its effects, renders every track's stem
// through the stem render store and the native track renderer, and copies the stems (and the loops they were
// made from) into a folder, so a person can hear that each stem sounds like its loop.
//
//   render-stems [OUTPUT-FOLDER]        (default: ./stems)

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "binding/EngineEffectSlots.h"
#include "model/ChannelEffect.h"
#include "model/MixerSession.h"
#include "platform/WavWriter.h"
#include "render/RenderStore.h"
#include "render/VelmoTrackRenderer.h"

// A tool on top of the application: it names the values, effects and stores it drives directly.
using namespace velmo::model;
using namespace velmo::render;

namespace {

constexpr double kRate = 44'100.0;
constexpr double kBpm = 120.0;
constexpr int kLoopBars = 2;
constexpr double kBeat = 60.0 / kBpm;
// 2 bars × 4 beats × 0.5 s × 44,100 = 176,400 frames. The cast cuts off any fraction, so a tempo
// that does not divide evenly would make the loop slightly short.
constexpr std::size_t kLoopFrames = static_cast<std::size_t>(kLoopBars * 4 * kBeat * kRate);
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// One loop being mixed. Both sides start as kLoopFrames of silence and keep that length, which
// writeLoop relies on when it reads them by index.
struct Stereo {
    std::vector<float> left = std::vector<float>(kLoopFrames, 0.0f);
    std::vector<float> right = std::vector<float>(kLoopFrames, 0.0f);

    // Adds to what is already there, so overlapping sounds mix. Pan only turns down the opposite
    // side: 0.3 gives left × 0.7 and right × 1, and -0.4 gives left × 1 and right × 0.6. Frames
    // past the end are dropped, so a tail is cut there and does not wrap round to the start.
    void add(std::size_t frame, double value, double pan = 0.0) {
        if (frame < kLoopFrames) {
            left[frame] += static_cast<float>(value * (pan <= 0.0 ? 1.0 : 1.0 - pan));
            right[frame] += static_cast<float>(value * (pan >= 0.0 ? 1.0 : 1.0 + pan));
        }
    }
};

// A small deterministic noise source, so every run writes the same loops.
class Noise {
public:
    // Steps a 64-bit linear congruential generator, whose unsigned overflow is the intended modulo
    // 2^64. The top 53 bits fit a double exactly; dividing by 2^53 gives 0 up to but not including
    // 1, and the last step stretches that to -1 up to 1.
    double next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state_ >> 11) / static_cast<double>(1ull << 53) * 2.0 - 1.0;
    }

private:
    std::uint64_t state_ = 0x2545F4914F6CDD1Dull;
};

double midiFrequency(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Rounds to the nearest frame from the start of the loop, so errors do not build up: beat 0.25 is
// 5,512.5 frames and becomes 5,513.
std::size_t frameAtBeat(double beat) {
    return static_cast<std::size_t>(std::llround(beat * kBeat * kRate));
}

// Snare and hats draw from one noise source in turn, so changing the length or order of one also
// changes the noise in every hit after it.
Stereo drums() {
    Stereo loop;
    Noise noise;
    const int beats = kLoopBars * 4;
    for (int beat = 0; beat < beats; ++beat) {
        // Kick on every beat: a sine falling from 120 to 45 Hz.
        double phase = 0.0;
        const std::size_t kick = frameAtBeat(beat);
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.35 * kRate); ++i) {
            const double t = i / kRate;
            // The phase is summed frame by frame because the pitch moves; the sine of frequency ×
            // time would sweep wrongly. The pitch is 120 Hz at the start and about 48.7 Hz after
            // 0.1 s.
            phase += kTwoPi * (45.0 + 75.0 * std::exp(-t * 30.0)) / kRate;
            loop.add(kick + i, 0.8 * std::sin(phase) * std::exp(-t * 9.0));
        }
        // Snare on two and four: noise and a 185 Hz body.
        if (beat % 2 == 1) {
            const std::size_t snare = frameAtBeat(beat);
            for (std::size_t i = 0; i < static_cast<std::size_t>(0.2 * kRate); ++i) {
                const double t = i / kRate;
                loop.add(snare + i,
                         (0.35 * noise.next() + 0.3 * std::sin(kTwoPi * 185.0 * t)) * std::exp(-t * 18.0));
            }
        }
        // Hi-hats on the eighths: short bright noise, slightly right.
        for (int half = 0; half < 2; ++half) {
            const std::size_t hat = frameAtBeat(beat + 0.5 * half);
            double previous = 0.0;
            for (std::size_t i = 0; i < static_cast<std::size_t>(0.05 * kRate); ++i) {
                const double white = noise.next();
                // The difference between neighbouring noise samples weakens the low frequencies
                // and keeps the high ones, which makes the noise bright.
                const double bright = white - previous;
                previous = white;
                loop.add(hat + i, 0.12 * bright * std::exp(-(i / kRate) * 80.0), 0.3);
            }
        }
    }
    return loop;
}

Stereo bass() {
    Stereo loop;
    // C2 C2 Eb2 G1 | Ab1 Ab1 Bb1 G1, one note a beat.
    const int notes[] = {36, 36, 39, 31, 32, 32, 34, 31};
    // The table has exactly eight notes, one for each beat of two bars; raising kLoopBars means
    // adding notes to it.
    for (int beat = 0; beat < kLoopBars * 4; ++beat) {
        const double frequency = midiFrequency(notes[beat]);
        const std::size_t start = frameAtBeat(beat);
        double phase = 0.0;
        double smooth = 0.0;
        // A note fills 0.9 of its beat, 0.45 s, which leaves a 0.05 s gap before the next one.
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.9 * kBeat * kRate); ++i) {
            // Phase is counted in cycles from 0 to 1, not in radians, so the next line turns it
            // straight into a saw from -1 to 1.
            phase = std::fmod(phase + frequency / kRate, 1.0);
            const double saw = 2.0 * phase - 1.0;
            // A one-pole low-pass filter: each frame closes 8% of the distance to the saw, which
            // softens its sharp edge.
            smooth += 0.08 * (saw - smooth);
            const double t = i / kRate;
            // The ramp reaches full level after 5 ms, so the note does not start with a click.
            loop.add(start + i, 0.5 * smooth * std::min(1.0, t * 200.0) * std::exp(-t * 2.5));
        }
    }
    return loop;
}

Stereo melody() {
    Stereo loop;
    // A sixteenth-note arpeggio over Cm and Ab.
    const int first[] = {60, 63, 67, 70, 72, 70, 67, 63};
    // Both tables hold eight steps, so step % 8 below plays each of them twice in its bar.
    const int second[] = {56, 60, 63, 67, 68, 67, 63, 60};
    for (int step = 0; step < kLoopBars * 16; ++step) {
        const int* chord = step < 16 ? first : second;
        // The tables are written an octave lower than they sound.
        const double frequency = midiFrequency(chord[step % 8] + 12);
        const std::size_t start = frameAtBeat(step * 0.25);
        const double pan = (step % 2 == 0) ? -0.4 : 0.4;
        // Steps are 0.125 s apart and a note lasts 0.22 s, so neighbours overlap by 0.095 s and
        // add up. The last note starts at 3.875 s and loses its final 0.095 s at the loop's end.
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.22 * kRate); ++i) {
            const double t = i / kRate;
            const double voice =
                std::sin(kTwoPi * frequency * t) + 0.3 * std::sin(2.0 * kTwoPi * frequency * t);
            loop.add(start + i, 0.18 * voice * std::min(1.0, t * 400.0) * std::exp(-t * 14.0), pan);
        }
    }
    return loop;
}

// Writes both sides directly instead of through add, because each side has its own detuned tones
// and the index never leaves the loop.
Stereo texture() {
    Stereo loop;
    Noise noise;
    const int chord[] = {48, 55, 63};
    double air = 0.0;
    for (std::size_t i = 0; i < kLoopFrames; ++i) {
        const double t = i / kRate;
        // A slow swell that returns to its start at the loop's end, so the loop is seamless.
        const double swell = 0.6 + 0.4 * std::sin(kTwoPi * t / (kLoopFrames / kRate));
        double left = 0.0;
        double right = 0.0;
        for (const int note : chord) {
            const double frequency = midiFrequency(note);
            // The sides are tuned 0.3% below and above the note, which widens the sound; for note
            // 48 that is about 130.4 Hz on the left and 131.2 Hz on the right.
            left += std::sin(kTwoPi * frequency * 0.997 * t);
            right += std::sin(kTwoPi * frequency * 1.003 * t);
        }
        // Heavily smoothed noise that keeps mostly its low end. Both sides get the same value, so
        // it sits in the middle.
        air += 0.02 * (noise.next() - air);
        loop.left[i] = static_cast<float>(swell * (0.06 * left + 0.8 * air));
        loop.right[i] = static_cast<float>(swell * (0.06 * right + 0.8 * air));
    }
    return loop;
}

bool writeLoop(const QString& path, const Stereo& loop) {
    auto file = velmo::platform::WavWriter::toFile(
        path,
        velmo::platform::WavLayout{2, static_cast<int>(kRate), velmo::platform::WavSampleFormat::float32});
    if (!file) {
        return false;
    }
    std::vector<float> interleaved;
    interleaved.reserve(kLoopFrames * 2);
    for (std::size_t i = 0; i < kLoopFrames; ++i) {
        interleaved.push_back(loop.left[i]);
        interleaved.push_back(loop.right[i]);
    }
    // The count is in frames, not in single samples. finish() runs only after a successful write,
    // and its result tests true on failure, hence the negation.
    return file->write(interleaved.data(), static_cast<qint64>(kLoopFrames)) && !file->finish();
}

// Peak and RMS of a written stem, both sides together.
void describeStem(const QString& path) {
    // libsndfile expects the format field to be zero when it opens an ordinary file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (file == nullptr) {
        std::printf("    (cannot read %s)\n", qPrintable(path));
        return;
    }
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    // Reads whole frames, so the buffer needs frames × channels values.
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    double peak = 0.0;
    double sum = 0.0;
    for (const float sample : samples) {
        peak = std::max(peak, static_cast<double>(std::fabs(sample)));
        sum += static_cast<double>(sample) * sample;
    }
    // An empty stem reports 0 instead of dividing by zero.
    const double rms = samples.empty() ? 0.0 : std::sqrt(sum / samples.size());
    std::printf("    %lld frames, %d channels, %d Hz, peak %.3f, rms %.3f\n",
                static_cast<long long>(info.frames), info.channels, info.samplerate, peak, rms);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("stems");
    // mkpath also creates the parent folders, so this one call makes the output folder as well.
    if (!QDir().mkpath(output + QStringLiteral("/loops"))) {
        std::fprintf(stderr, "render-stems: cannot create %s\n", qPrintable(output));
        return 1;
    }

    const MusicContext loopContext{kBpm, MusicalKey::c, MusicalScale::minor, kLoopBars, 4};
    MixerSession session = MixerSession::defaultSession();
    TrackEffectTable effects = defaultEffects();
    struct Track {
        TrackID id;
        Stereo loop;
        double gain;
        std::vector<ChannelEffect> enabled;
    };
    // The loops are generated here, when the array is built. Effects that are not listed for a
    // track keep what defaultEffects() gave them.
    const Track tracks[] = {
        {TrackID::drums, drums(), 0.9, {{EffectKind::saturation, true, 0.35, 0.5, 0.4}}},
        {TrackID::bass, bass(), 1.0, {{EffectKind::lowPass, true, 0.06, 0.4, 0.25}}},
        {TrackID::melody,
         melody(),
         0.8,
         {{EffectKind::delay, true, 0.375, 0.45, 0.3}, {EffectKind::reverb, true, 0.5, 0.5, 0.2}}},
        {TrackID::texture, texture(), 0.7, {{EffectKind::reverb, true, 0.8, 0.4, 0.45}}},
    };
    for (const Track& track : tracks) {
        const QString path = QStringLiteral("%1/loops/%2.wav").arg(output, rawValue(track.id));
        if (!writeLoop(path, track.loop)) {
            std::fprintf(stderr, "render-stems: cannot write %s\n", qPrintable(path));
            return 1;
        }
        TrackState& state = session.tracks[track.id];
        // The path is made absolute first, because the output folder may be given relative to the
        // working directory and a file URL should not depend on it.
        state.clip = Clip::make(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), kBpm, loopContext);
        state.gain = track.gain;
        for (const ChannelEffect& effect : track.enabled) {
            // Replaces the whole entry in the slot for this kind, so listing a kind twice for a
            // track would keep only the last one.
            effects[track.id][velmo::binding::effectSlot(effect.kind)] = effect;
        }
    }

    // Held by pointer so that it can be destroyed below, while the application object still
    // exists.
    auto store = std::make_unique<RenderStore>(std::make_shared<VelmoTrackRenderer>());
    int exitCode = 0;
    bool reported = false;
    // Runs on every change and returns until each stem is either ready or failed; only then does
    // it copy and report them all and end the event loop.
    auto finishWhenDone = [&] {
        // Further change signals may already be queued when the report is made; without this check
        // they would copy and print everything again.
        if (reported) {
            return;
        }
        for (const RenderOutput& stem : store->outputs()) {
            const auto kind = stem.status.kind();
            if (kind != RenderOutput::Status::Kind::ready && kind != RenderOutput::Status::Kind::failed) {
                return;
            }
        }
        reported = true;
        for (const TrackID track : allCases<TrackID>()) {
            const RenderOutput stem = store->output(track);
            if (stem.status.kind() == RenderOutput::Status::Kind::failed) {
                std::printf("%s: failed: %s\n", qPrintable(rawValue(track)),
                            qPrintable(stem.status.message()));
                exitCode = 1;
                // One failed stem sets the exit code, and the others are still copied and
                // described.
                continue;
            }
            const QString source = stem.fileURL->toLocalFile();
            const QString target = output + QLatin1Char('/') + QFileInfo(source).fileName();
            // QFile::copy refuses to overwrite, so a stem from an earlier run has to go first.
            // Having nothing to remove is fine.
            QFile::remove(target);
            if (!QFile::copy(source, target)) {
                std::fprintf(stderr, "render-stems: cannot copy to %s\n", qPrintable(target));
                exitCode = 1;
                continue;
            }
            std::printf("%s: %s (%.2f s)\n", qPrintable(rawValue(track)), qPrintable(target),
                        stem.durationSeconds);
            describeStem(target);
        }
        QCoreApplication::quit();
    };
    // Queued, so the report waits for the event loop. A direct call during renderAll could reach
    // quit() before exec() had started, where it has no effect, and the tool would then never end.
    QObject::connect(store.get(), &RenderStore::outputsChanged, &application, finishWhenDone,
                     Qt::QueuedConnection);

    // The store must know the session and effects before it is asked to render them, and the
    // signal is connected before both calls so that no change is missed.
    store->syncRenders(session, effects);
    store->renderAll();
    application.exec();
    // The store deletes its temporary stems as it goes; the copies stay.
    store.reset();
    // 1 when a stem failed to render or to be copied, otherwise 0.
    return exitCode;
}
