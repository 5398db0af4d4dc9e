// Reducing an audio file to normalised min/max bins, and drawing their outline.

#include "waveform/WaveformEnvelope.h"

#include "platform/AudioFileHelpers.h"

#include <algorithm>
#include <cmath>

namespace velmo::waveform {

Envelope loadWaveformEnvelope(const QUrl& fileUrl, int bins) {
    if (bins <= 0)
        return {};
    auto reader = platform::openAudioFileForReading(fileUrl);
    if (!reader || reader->length() <= 0)
        return {};
    const auto read = reader->read(reader->length());
    if (!read)
        return {};
    const auto& channels = read->channels;
    const auto frames = read->frameLength();
    if (frames <= 0 || channels.empty())
        return {};

    // Capping at the frame count leaves no bin without a frame: 3 frames with 1024 bins asked give
    // 3 bins.
    const auto count = qint64(std::min<qint64>(frames, bins));
    Envelope envelope;
    envelope.reserve(count);
    float peak = 0;
    // Bins follow each other without gaps or overlaps, so every sample is visited exactly once.
    for (qint64 bin = 0; bin < count; ++bin) {
        // Integer bounds spread the remainder over the bins: 10 frames in 4 bins split as 0–2,
        // 2–5, 5–7 and 7–10, each end being the next start.
        const auto start = frames * bin / count;
        const auto end = std::max(start + 1, frames * (bin + 1) / count);
        WaveformEnvelope range;
        for (const auto& channel : channels)
            for (auto frame = start; frame < end; ++frame) {
                const auto sample = channel[size_t(frame)];
                range.min = std::min(range.min, sample);
                range.max = std::max(range.max, sample);
            }
        // The peak spans both signs, all channels and the whole file, so one divisor keeps the
        // bins' relative heights.
        peak = std::max({peak, -range.min, range.max});
        envelope.append(range);
    }
    // Silence skips the division, which would turn 0 / 0 into NaN. With a peak of 0.5, a bin of
    // (-0.25, 0.5) becomes (-0.5, 1).
    if (peak > 0)
        for (auto& range : envelope)
            range = {std::max(range.min / peak, -1.0f), std::min(range.max / peak, 1.0f)};
    return envelope;
}

QPainterPath waveformPath(const Envelope& envelope, QSizeF size) {
    QPainterPath path;
    if (envelope.isEmpty())
        return path;
    const auto half = size.height() / 2;
    const auto dx = size.width() / envelope.size();
    // Qt's y axis points down, hence the subtraction: at height 54, +1 maps to 0 and -1 to 54.
    const auto yOf = [half](float value) { return half - value * half; };
    path.moveTo(dx * 0.5, yOf(envelope.first().max));
    for (qsizetype i = 1; i < envelope.size(); ++i)
        path.lineTo(dx * (i + 0.5), yOf(envelope[i].max));
    // Going back from the last bin keeps the outline from crossing itself; closing then joins the
    // first bin's min to its max.
    for (auto i = envelope.size() - 1; i >= 0; --i)
        path.lineTo(dx * (i + 0.5), yOf(envelope[i].min));
    path.closeSubpath();
    return path;
}

}  // namespace velmo::waveform
