#pragma once

// A stretch of playback as the null output recorded it, read back with the measurements that tell whether it
// begins and ends cleanly: where its sound starts and ends, levels and the largest step between neighbouring
// samples over a range of frames, both sides at once. A click is a step far above any the music makes itself.
//
// Header-only; shared by the platform, playback and library tests.

#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace velmo::platform::fixtures {

struct RecordedTake {
    std::vector<float> left;
    std::vector<float> right;

    static std::optional<RecordedTake> read(const QString& path) {
        SF_INFO info{};
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        if (file == nullptr) {
            return std::nullopt;
        }
        std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * 2);
        const sf_count_t read =
            info.channels == 2 ? sf_readf_float(file, interleaved.data(), info.frames) : -1;
        sf_close(file);
        if (read != info.frames) {
            return std::nullopt;
        }
        RecordedTake take;
        for (std::size_t frame = 0; frame < static_cast<std::size_t>(info.frames); ++frame) {
            take.left.push_back(interleaved[2 * frame]);
            take.right.push_back(interleaved[2 * frame + 1]);
        }
        return take;
    }

    std::size_t frames() const { return left.size(); }
    // The first frame with a sample other than 0 on either side; frames() for a silent take.
    std::size_t soundStart() const {
        std::size_t frame = 0;
        while (frame < frames() && left[frame] == 0.0f && right[frame] == 0.0f) {
            ++frame;
        }
        return frame;
    }
    // One past the last frame with a sample other than 0 on either side; 0 for a silent take.
    std::size_t soundEnd() const {
        std::size_t end = frames();
        while (end > 0 && left[end - 1] == 0.0f && right[end - 1] == 0.0f) {
            --end;
        }
        return end;
    }
    // The highest magnitude over frames [from, to), both sides.
    double peak(std::size_t from, std::size_t to) const {
        double highest = 0.0;
        for (std::size_t frame = from; frame < std::min(to, frames()); ++frame) {
            highest = std::max({highest, std::fabs(double(left[frame])), std::fabs(double(right[frame]))});
        }
        return highest;
    }
    // The largest step from one frame to the next with both frames in [from, to), both sides.
    double largestStep(std::size_t from, std::size_t to) const {
        double largest = 0.0;
        for (std::size_t frame = from + 1; frame < std::min(to, frames()); ++frame) {
            largest = std::max({largest, std::fabs(double(left[frame]) - left[frame - 1]),
                                std::fabs(double(right[frame]) - right[frame - 1])});
        }
        return largest;
    }
};

// How much of a take before or after a fade stands for the signal's own level and steps: long enough to hold
// every phase of the test tones (20 ms), and what holds its full level right up to the fade (10 ms).
inline constexpr std::size_t kSignalFrames = 882;
inline constexpr std::size_t kFullLevelFrames = 441;

// The take's sound ends with a fade of `fade` frames: at full level until then, at most 15 % of it over the
// fade's last quarter, silent after, and no step there (the one into silence included) above the largest the
// signal made before.
inline ::testing::AssertionResult endsWithFade(const RecordedTake& take, std::size_t fade) {
    const std::size_t end = take.soundEnd();
    if (end < fade + kSignalFrames) {
        return ::testing::AssertionFailure() << "only " << end << " frames of sound";
    }
    const std::size_t fadeStart = end - fade;
    const double full = take.peak(fadeStart - kSignalFrames, fadeStart);
    const double justBefore = take.peak(fadeStart - kFullLevelFrames, fadeStart);
    const double lastQuarter = take.peak(end - fade / 4, end);
    const double own = take.largestStep(fadeStart - kSignalFrames, fadeStart);
    const double fading = take.largestStep(fadeStart - 1, std::min(end + 1, take.frames()));
    if (!(full > 0.01) || justBefore < 0.9 * full) {
        return ::testing::AssertionFailure() << "the sound falls from " << full << " to " << justBefore
                                             << " before its last " << fade << " frames";
    }
    if (lastQuarter > 0.15 * full) {
        return ::testing::AssertionFailure()
               << "still at " << lastQuarter << " of " << full << " in the fade's last quarter";
    }
    if (fading > own) {
        return ::testing::AssertionFailure()
               << "a step of " << fading << " at the end, the signal's own are at most " << own;
    }
    return ::testing::AssertionSuccess()
           << "falls from " << full << " with steps up to " << fading << " (the signal's own: " << own << ")";
}

// The take's sound begins with a fade of `fade` frames: its first quarter millisecond at most 1 % of the full
// level that follows, and no step there (the one out of silence included) above the signal's own.
inline ::testing::AssertionResult beginsWithFade(const RecordedTake& take, std::size_t fade) {
    const std::size_t start = take.soundStart();
    if (start + fade + kSignalFrames > take.frames()) {
        return ::testing::AssertionFailure() << "sound only from frame " << start << " of " << take.frames();
    }
    const std::size_t fadeEnd = start + fade;
    const double full = take.peak(fadeEnd, fadeEnd + kSignalFrames);
    const double first = take.peak(start, start + 11);
    const double own = take.largestStep(fadeEnd, fadeEnd + kSignalFrames);
    const double rising = take.largestStep(start > 0 ? start - 1 : 0, fadeEnd + 1);
    if (!(full > 0.01) || first > 0.01 * full) {
        return ::testing::AssertionFailure() << "begins at " << first << " of " << full;
    }
    if (rising > own) {
        return ::testing::AssertionFailure()
               << "a step of " << rising << " at the start, the signal's own are at most " << own;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace velmo::platform::fixtures
