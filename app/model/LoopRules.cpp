/*
 * Arithmetic for loop lengths, tempos, trims and section edits, with no state kept between calls.
 * Trim and section positions are fractions of the whole clip, so one bar is 1 / bars, and seconds
 * come from beats × 60 / bpm. Fitting a section takes its smallest size from minimumSectionBars
 * and moves it onto whole bars. Validation measures a section with small tolerances, then asks
 * sectionEditModels whether the loop itself can be edited.
 */
#include "model/LoopRules.h"

#include <algorithm>
#include <cmath>

namespace velmo::model {

namespace {

constexpr double kMinimumLoopSeconds = 3.0;
constexpr double kMaximumLoopSeconds = 30.0;
constexpr double kMinimumTempo = 40.0;
constexpr double kMaximumTempo = 240.0;
// elevenlabs cannot edit loops shorter than this.
constexpr double kElevenLabsMinimumSeconds = 10.0;
// Positions that are equal up to this are the same position (fractions accumulate rounding as they are
// dragged).
constexpr double kTolerance = 0.000001;
// A section just under 3 s still passes: durations come from fractions that were themselves rounded.
constexpr double kSectionMinimumSeconds = 2.99;
// Whole-number results beyond 2^53 mean nothing here; bounding them keeps the bar arithmetic below from
// overflowing.
constexpr double kLargestCount = 9007199254740992.0;

// Kept in ascending order: the tie rule in inferTempoCandidates relies on it.
const qint64 kLoopLengths[] = {1, 2, 4, 8};

// bars × beats per bar as an integer product, as a double; falls back to a double product when the integers
// overflow (values the application never produces).
double beatsIn(qint64 bars, qint64 beatsPerBar) {
    qint64 product = 0;
    if (__builtin_mul_overflow(bars, beatsPerBar, &product)) {
        return static_cast<double>(bars) * static_cast<double>(beatsPerBar);
    }
    return static_cast<double>(product);
}

// Rounded and converted to a bounded integer; NaN becomes 0.
qint64 roundedCount(double value) {
    const double rounded = roundHalfAwayFromZero(value);
    if (std::isnan(rounded)) {
        return 0;
    }
    // Bounded before the cast, because converting an out-of-range double to an integer is
    // undefined; infinity ends up as 2^53.
    return static_cast<qint64>(std::clamp(rounded, -kLargestCount, kLargestCount));
}

}  // namespace

// Adds the largest double below 0.5 instead of 0.5 itself, which would lift 0.49999999999999994 to
// 1. Exact halves still round outward: 2.5 gives 3 and −2.5 gives −3.
double roundHalfAwayFromZero(double value) {
    return std::trunc(value + std::copysign(0.49999999999999994, value));
}

// In 4 beats per bar at 120 BPM the lengths last 2, 4, 8 and 16 s, so 2, 4 and 8 bars are allowed.
// A tempo of 0 makes every length infinite or NaN and the list empty.
QList<qint64> allowedLoopBars(qint64 beatsPerBar, double bpm) {
    QList<qint64> allowed;
    for (const qint64 bars : kLoopLengths) {
        const double seconds = beatsIn(bars, beatsPerBar) * 60.0 / bpm;
        if (seconds >= kMinimumLoopSeconds && seconds <= kMaximumLoopSeconds) {
            allowed.append(bars);
        }
    }
    return allowed;
}

// Tries each loop length as the bar count of the whole duration. For 8 s in 4 beats per bar the
// tempos are 30, 60, 120 and 240; 30 is out of range, and a preference of 120 picks 4 bars. A
// preference of 90 ties 60 with 120 and keeps 2 bars.
std::optional<MusicContext> inferTempoCandidates(MusicalKey key, MusicalScale scale, qint64 beatsPerBar,
                                                 double duration, double preferredBPM) {
    if (beatsPerBar <= 0 || !std::isfinite(duration) || duration <= 0.0) {
        return std::nullopt;
    }
    std::optional<MusicContext> best;
    double bestDistance = 0.0;
    for (const qint64 bars : kLoopLengths) {
        const double tempo = beatsIn(bars, beatsPerBar) * 60.0 / duration;
        if (!(tempo >= kMinimumTempo && tempo <= kMaximumTempo)) {
            continue;
        }
        const double distance = std::fabs(tempo - preferredBPM);
        // Strictly nearer only, so a tie keeps the smaller bar count (and a NaN preference keeps the first).
        if (!best || distance < bestDistance) {
            best = MusicContext{tempo, key, scale, bars, beatsPerBar};
            bestDistance = distance;
        }
    }
    return best;
}

// The grid has four cells per beat, so 4 bars of 4 beats have 64 cells. A start of 0.26 is cell
// 16.64, which rounds to 17 and gives 0.265625.
Trim snapTrimToGrid(qint64 bars, qint64 beatsPerBar, double start, double end) {
    const double cells = 4.0 * beatsIn(bars, beatsPerBar);
    if (!(cells > 0.0) || !std::isfinite(cells)) {
        return Trim{0.0, 1.0};
    }
    const double step = 1.0 / cells;
    // A NaN position has no place on the grid: it falls back to its end of the clip.
    const double snappedStart = std::isnan(start) ? 0.0 : step * roundHalfAwayFromZero(start / step);
    const double snappedEnd = std::isnan(end) ? 1.0 : step * roundHalfAwayFromZero(end / step);
    // The start stays at least one cell before the clip's end, leaving room for the shortest trim.
    const double newStart = std::max(std::min(snappedStart, 1.0 - step), 0.0);
    // When the positions cross or meet, the end gives way and not the start, so the trim is never
    // empty.
    const double newEnd = std::max(std::min(snappedEnd, 1.0), newStart + step);
    return Trim{newStart, newEnd};
}

// With 4 beats per bar, a bar at 120 BPM lasts 2 s, and 3 / 2 = 1.5 rounds up to 2 bars; at 80 BPM
// it lasts exactly 3 s and 1 bar is enough. Zero bars give NaN and so 1.
qint64 minimumSectionBars(qint64 bars, qint64 beatsPerBar, double bpm) {
    const double barSeconds = beatsIn(bars, beatsPerBar) * (60.0 / bpm) / static_cast<double>(bars);
    if (!(barSeconds > 0.0)) {
        return 1;
    }
    // The tolerance keeps a bar count that lasts exactly 3 seconds from rounding up.
    const double needed = std::ceil(kMinimumLoopSeconds / barSeconds - kTolerance);
    if (!(needed >= 2.0)) {
        return 1;
    }
    return static_cast<qint64>(std::min(needed, kLargestCount));
}

std::optional<Trim> fitSectionToBars(qint64 bars, qint64 beatsPerBar, double sectionStart, double sectionEnd,
                                     double trimStart, double trimEnd, double bpm) {
    const qint64 minimum = minimumSectionBars(bars, beatsPerBar, bpm);
    const double barFraction = 1.0 / static_cast<double>(bars);

    const qint64 loopBarsCount = roundedCount((trimEnd - trimStart) / barFraction);
    // There must be room for the shortest section and one shortest remainder beside it. This also
    // keeps the upper bound on the length below from falling under the minimum.
    if (loopBarsCount < 2 * minimum) {
        return std::nullopt;
    }
    const qint64 length = std::max(
        std::min(roundedCount((sectionEnd - sectionStart) / barFraction), loopBarsCount - minimum), minimum);
    qint64 offset = std::max(
        std::min(roundedCount((sectionStart - trimStart) / barFraction), loopBarsCount - length), qint64{0});

    const qint64 after = loopBarsCount - offset - length;
    // A remainder after the section that is too short is widened by moving the section left: in 8
    // bars with minimum 2, length 2 at offset 5 leaves 1 bar, so the offset becomes 4.
    if (after > 0 && after < minimum) {
        offset = loopBarsCount - length - minimum;
    }
    // A remainder before it that is too short is closed by moving the section to the loop's start.
    // This comes second because it only lengthens the part after the section, so it cannot undo
    // the step above.
    if (offset > 0 && offset < minimum) {
        offset = 0;
    }
    return Trim{trimStart + static_cast<double>(offset) * barFraction,
                trimStart + static_cast<double>(offset + length) * barFraction};
}

// A trim that is not a whole number of bars gets no model. For 8 bars of 4 beats at 120 BPM, the
// whole 16 s loop allows both models, while a trim of 0 to 0.5 lasts 8 s and allows only
// stableAudio3.
QList<GenerationModel> sectionEditModels(qint64 bars, qint64 beatsPerBar, double trimStart, double trimEnd,
                                         double bpm) {
    const double loopBarsExact = static_cast<double>(bars) * (trimEnd - trimStart);
    const double rounded = roundHalfAwayFromZero(loopBarsExact);
    // Written as what must hold, so that NaN fails it.
    if (!(rounded >= 1.0 && std::fabs(loopBarsExact - rounded) < kTolerance)) {
        return {};
    }
    const double seconds = (trimEnd - trimStart) * beatsIn(bars, beatsPerBar) * (60.0 / bpm);
    QList<GenerationModel> models;
    if (seconds >= kElevenLabsMinimumSeconds && seconds <= kMaximumLoopSeconds) {
        models.append(GenerationModel::elevenlabs);
    }
    if (seconds >= kMinimumLoopSeconds && seconds <= kMaximumLoopSeconds) {
        models.append(GenerationModel::stableAudio3);
    }
    return models;
}

// Reports the first problem found: no section, then its shape, then the loop's length. In a full
// 16 s loop of 8 bars, a section from 0.25 to 0.5 lasts 4 s with 4 s and 8 s beside it and passes;
// one from 0.125 leaves 2 s before it and fails.
std::optional<QString> sectionValidationMessage(const std::optional<Trim>& section, qint64 bars,
                                                qint64 beatsPerBar, double trimStart, double trimEnd,
                                                double bpm) {
    if (!section) {
        return QStringLiteral("Switch the waveform to Section and drag over the part you want to change.");
    }
    const double start = section->start;
    const double end = section->end;
    const double loopSeconds = beatsIn(bars, beatsPerBar) * (60.0 / bpm);

    const bool inside = start >= trimStart - kTolerance && end <= trimEnd + kTolerance;
    const double sectionBars = static_cast<double>(bars) * (end - start);
    const double roundedBars = roundHalfAwayFromZero(sectionBars);
    const bool wholeBars = roundedBars >= 1.0 && std::fabs(sectionBars - roundedBars) < kTolerance;
    // Needed separately: a section covering the whole loop has two empty sides, which the side
    // check accepts.
    const bool shorterThanLoop = end - start < (trimEnd - trimStart) - kTolerance;
    // A side may be empty, when the section touches the loop's edge, but not merely short.
    const auto emptyOrLongEnough = [](double seconds) {
        return seconds <= kTolerance || seconds >= kSectionMinimumSeconds;
    };
    const bool sidesFit = emptyOrLongEnough((start - trimStart) * loopSeconds) &&
                          emptyOrLongEnough((trimEnd - end) * loopSeconds);
    const bool longEnough = (end - start) * loopSeconds >= kSectionMinimumSeconds;

    if (!(inside && wholeBars && shorterThanLoop && sidesFit && longEnough)) {
        return QStringLiteral("The section and the loop left either side of it must each be at least ") +
               QString::number(3) + QStringLiteral("s of whole bars.");
    }
    // A loop that only stableAudio3 accepts, such as one of 8 s, is still refused here.
    if (!generationModelsContain(GenerationModel::elevenlabs,
                                 sectionEditModels(bars, beatsPerBar, trimStart, trimEnd, bpm))) {
        return QStringLiteral("Section edits need ElevenLabs, so a whole-bar loop of ") +
               QString::number(10) + QChar(0x2013) + QString::number(30) + QStringLiteral("s.");
    }
    return std::nullopt;
}

// The seconds are written out here and in the messages above, so a change to the limit constants
// has to be repeated in them.
QString modelLoopRequirementText(GenerationModel model) {
    const int shortest = model == GenerationModel::elevenlabs ? 10 : 3;
    return QStringLiteral("Needs a whole-bar loop, ") + QString::number(shortest) + QChar(0x2013) +
           QString::number(30) + QStringLiteral("s");
}

bool generationModelsContain(GenerationModel model, const QList<GenerationModel>& models) {
    return std::find(models.begin(), models.end(), model) != models.end();
}

}  // namespace velmo::model
