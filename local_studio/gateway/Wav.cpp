/*
 * Moves audio between WAV bytes, 16-bit samples and the music's floats. Uploaded or stored files
 * enter through readPcm16, which bounds their length, and toSource hands them to the music;
 * rendered floats come back through quantise and leave through writePcm16. Samples are interleaved
 * throughout, so a frame's position is its number times the channel count. clipFiles ties these
 * together, deriving the last stem by subtraction in whole samples.
 */
#include "local_studio/gateway/Wav.h"

#include "platform/SoundFileMemory.h"
#include "platform/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmo::local_studio {
namespace {

// The longest audio read: the music makes and takes at most three minutes.
constexpr double kLongestSeconds = 180.0;
// Samples are read this many frames at a time.
constexpr sf_count_t kBlockFrames = 65'536;

qint16 clamped(int value) {
    return static_cast<qint16>(std::clamp(value, -32768, 32767));
}

}  // namespace

std::optional<Pcm16> readPcm16(const QByteArray& file) {
    platform::SoundFileMemory memory(file);
    SF_INFO info{};
    SNDFILE* sound = memory.open(SFM_READ, info);
    if (sound == nullptr) {
        return std::nullopt;
    }
    Pcm16 audio;
    audio.channels = info.channels;
    audio.sampleRate = info.samplerate;
    // At 44,100 Hz this is 7,938,000 frames.
    const sf_count_t longest = static_cast<sf_count_t>(kLongestSeconds * info.samplerate);
    // The declared length is refused before any sample is held; what is read grows with what the file
    // really holds, in blocks, so a small file that declares hours costs no more than it decodes.
    bool fits = (info.channels == 1 || info.channels == 2) && info.frames > 0 && info.samplerate >= 8000 &&
                info.samplerate <= 192000 && info.frames <= longest;
    while (fits) {
        const std::size_t read = audio.interleaved.size();
        // Makes room for a full block, then trims to what was really decoded; a read that falls
        // short of a block is the end of the audio.
        audio.interleaved.resize(read + static_cast<std::size_t>(kBlockFrames * info.channels));
        const sf_count_t frames = sf_readf_short(sound, audio.interleaved.data() + read, kBlockFrames);
        audio.interleaved.resize(read +
                                 static_cast<std::size_t>(std::max<sf_count_t>(frames, 0) * info.channels));
        // Checked again after each block because the decoded length may differ from the declared
        // one; the excess held is at most one block.
        fits = audio.frames() <= longest;
        if (frames < kBlockFrames) {
            break;
        }
    }
    sf_close(sound);
    if (!fits || audio.interleaved.empty()) {
        return std::nullopt;
    }
    return audio;
}

std::optional<QByteArray> writePcm16(const Pcm16& audio) {
    const qint64 dataBytes = static_cast<qint64>(audio.interleaved.size()) * 2;
    // A WAV file's RIFF size is a 32-bit field that counts the samples plus 36 bytes of header, so
    // the samples must leave room for those.
    if (dataBytes > std::numeric_limits<quint32>::max() - 36 || audio.channels < 1 || audio.channels > 2) {
        return std::nullopt;
    }
    return platform::encodePcm16Wav(audio.interleaved.data(), audio.frames(), audio.channels,
                                    static_cast<int>(std::lround(audio.sampleRate)));
}

// The channel count stays at Pcm16's default of 2, which is what stereo audio needs.
Pcm16 quantise(const music::StereoAudio& audio) {
    Pcm16 quantised;
    quantised.sampleRate = audio.sampleRate;
    quantised.interleaved.reserve(audio.interleaved.size());
    for (const float sample : audio.interleaved) {
        // NaN and infinity become silence, since lround has no defined result for them. Full scale
        // is lopsided: -1.0 gives -32768, but 1.0 gives 32768 and is clamped to 32767.
        const float finite = std::isfinite(sample) ? sample : 0.0f;
        quantised.interleaved.push_back(clamped(static_cast<int>(std::lround(finite * 32768.0f))));
    }
    return quantised;
}

music::SourceAudio toSource(const Pcm16& audio) {
    music::SourceAudio source;
    source.channels = audio.channels;
    source.sampleRate = audio.sampleRate;
    source.interleaved.reserve(audio.interleaved.size());
    for (const qint16 sample : audio.interleaved) {
        // Dividing by a power of two is exact in a float: 16384 becomes 0.5 and quantises back to
        // 16384.
        source.interleaved.push_back(static_cast<float>(sample) / 32768.0f);
    }
    return source;
}

std::optional<Pcm16> cut(const Pcm16& audio, double startSeconds, double endSeconds) {
    if (!std::isfinite(startSeconds) || !std::isfinite(endSeconds)) {
        return std::nullopt;
    }
    // Clamped to the audio before it becomes a whole number: a time of 1e308 s has no frame in range.
    const auto frameAt = [&audio](double seconds) {
        // Rounds to the nearest frame, so two cuts that share a time meet there without a gap or
        // overlap; 0.5 s at 44,100 Hz is frame 22,050.
        return std::llround(std::clamp(seconds * audio.sampleRate, 0.0, double(audio.frames())));
    };
    const qint64 first = frameAt(startSeconds);
    const qint64 last = frameAt(endSeconds);
    if (last <= first) {
        return std::nullopt;
    }
    Pcm16 range = audio;
    // Whole frames are copied, which keeps left and right paired: in stereo, frame 100 starts at
    // sample 200.
    range.interleaved.assign(audio.interleaved.begin() + first * audio.channels,
                             audio.interleaved.begin() + last * audio.channels);
    return range;
}

std::optional<ClipFiles> clipFiles(const music::Rendered& rendered) {
    const Pcm16 mix = quantise(rendered.mix);
    const std::pair<QString, const music::StereoAudio*> named[] = {
        {QStringLiteral("drums"), &rendered.parts.drums},
        {QStringLiteral("bass"), &rendered.parts.bass},
        {QStringLiteral("vocals"), &rendered.parts.vocals}};
    ClipFiles files;
    Pcm16 rest = mix;
    for (const auto& [name, part] : named) {
        Pcm16 stem = quantise(*part);
        // A part shorter than the mix is padded with silence and a longer one trimmed, so the
        // subtraction below stays within both.
        stem.interleaved.resize(mix.interleaved.size());
        for (std::size_t index = 0; index < rest.interleaved.size(); ++index) {
            // What remains after the three named stems becomes "other": a mix sample of 1000 less
            // 400, 300 and 200 leaves 100.
            rest.interleaved[index] = clamped(rest.interleaved[index] - stem.interleaved[index]);
        }
        const auto file = writePcm16(stem);
        if (!file) {
            return std::nullopt;
        }
        files.stems.append({name, *file});
    }
    const auto other = writePcm16(rest);
    const auto clip = writePcm16(mix);
    if (!other || !clip) {
        return std::nullopt;
    }
    files.stems.append({QStringLiteral("other"), *other});
    files.clip = *clip;
    return files;
}

}  // namespace velmo::local_studio
