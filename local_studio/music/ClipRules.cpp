#include "ClipRules.h"

#include <cmath>

#include "KeyScale.h"
#include "SourceSignal.h"

namespace velmo::local_studio::music {
namespace {

constexpr double kLowestTempo = 20.0;
constexpr double kHighestTempo = 400.0;
constexpr std::int64_t kMostBars = 256;
constexpr std::int64_t kMostBeatsPerBar = 32;
// Three minutes: six times the longest loop the studio makes, short enough that a wild request cannot ask
// for gigabytes (a clip, its four parts and the canvas a part is played on hold about 2 MB a second).
constexpr double kLongestSeconds = 180.0;

}  // namespace

std::int64_t clipFrames(double bpm, std::int64_t bars, std::int64_t beatsPerBar, double sampleRate) {
    return std::llround(static_cast<double>(bars * beatsPerBar) * 60.0 / bpm * sampleRate);
}

std::optional<std::string> requestProblem(const ClipRequest& request) {
    if (!keyScaleOf(request.key, request.scale)) {
        return "The music context's key and scale are not ones the studio knows.";
    }
    if (!std::isfinite(request.bpm) || request.bpm < kLowestTempo || request.bpm > kHighestTempo) {
        return "The tempo must lie between 20 and 400 BPM.";
    }
    if (request.bars < 1 || request.bars > kMostBars || request.beatsPerBar < 1 ||
        request.beatsPerBar > kMostBeatsPerBar) {
        return "The music context needs 1 to 256 bars of 1 to 32 beats.";
    }
    if (static_cast<double>(request.bars * request.beatsPerBar) * 60.0 / request.bpm > kLongestSeconds) {
        return "A clip can last at most three minutes.";
    }
    return std::nullopt;
}

std::optional<std::string> editProblem(const SourceAudio& source, const ClipRequest& request,
                                       double strength) {
    if (auto problem = requestProblem(request)) {
        return problem;
    }
    if (auto problem = sourceProblem(source)) {
        return problem;
    }
    if (!std::isfinite(strength)) {
        return "The strength must be a number from 0 to 1.";
    }
    return std::nullopt;
}

}  // namespace velmo::local_studio::music
