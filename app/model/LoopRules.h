#pragma once

// The rules that keep loops on the bar grid and tell the user why an edit is not possible. Pure functions: no
// state, no failures; an impossible fit is none, an impossible edit is a message, an empty list means nothing
// qualifies. They answer (never fail) for zero or negative bar counts and for non-finite positions or tempos
// too.
//
// Which context the arguments come from is part of each rule: loop lengths use the session's beats per bar
// and tempo; every rule about a clip's trim or section uses the clip's own bars, beats per bar and tempo. A
// clip spans exactly `bars` bars, so one bar is 1 / bars of it in trim fractions.

#include "model/MusicContext.h"
#include "model/SessionEnums.h"
#include "model/Trim.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmo::model {

// Halves away from zero, computed as trunc(x + 0.49999999999999994 with the sign of x), so a value one unit
// in the last place below a half is not rounded up.
double roundHalfAwayFromZero(double value);

// Those of 1, 2, 4, 8 bars whose loop lasts 3–30 s (inclusive) at the tempo; possibly empty.
QList<qint64> allowedLoopBars(qint64 beatsPerBar, double bpm);

// The context of a clip whose tempo is unknown: the bar count among 1, 2, 4, 8 whose tempo lies in 40–240 BPM
// and is nearest the preferred tempo (ties keep the smaller bar count); none when no bar count fits.
std::optional<MusicContext> inferTempoCandidates(MusicalKey key, MusicalScale scale, qint64 beatsPerBar,
                                                 double duration, double preferredBPM);

// Puts a loop region on the clip's sixteenth-note grid; it never leaves the clip and is never shorter than
// one sixteenth. A grid of no cells (bars or beats per bar not positive) gives the whole clip.
Trim snapTrimToGrid(qint64 bars, qint64 beatsPerBar, double start, double end);

// The fewest whole bars that last 3 seconds, at least 1.
qint64 minimumSectionBars(qint64 bars, qint64 beatsPerBar, double bpm);

// Fits a section to whole bars inside the loop region so that it, and each non-empty part of the region
// beside it, lasts at least minimumSectionBars; none when the region cannot hold a section and a remainder.
std::optional<Trim> fitSectionToBars(qint64 bars, qint64 beatsPerBar, double sectionStart, double sectionEnd,
                                     double trimStart, double trimEnd, double bpm);

// The models that can edit the loop region: elevenlabs for a whole-bar region of 10–30 s, then stableAudio3
// for one of 3–30 s.
QList<GenerationModel> sectionEditModels(qint64 bars, qint64 beatsPerBar, double trimStart, double trimEnd,
                                         double bpm);

// None when a section edit of the clip is possible, else the text that explains why not.
std::optional<QString> sectionValidationMessage(const std::optional<Trim>& section, qint64 bars,
                                                qint64 beatsPerBar, double trimStart, double trimEnd,
                                                double bpm);

// "Needs a whole-bar loop, 10–30s" or "…, 3–30s".
QString modelLoopRequirementText(GenerationModel model);

bool generationModelsContain(GenerationModel model, const QList<GenerationModel>& models);

}  // namespace velmo::model
