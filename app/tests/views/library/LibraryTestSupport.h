#pragma once

// What the library screen's tests share: the kit's scheme and pixel helpers, a controller on the playback
// harness, assets as the gateway lists them and the audio files that stand for their downloads.

#include "gateway/RemoteAsset.h"
#include "platform/WavWriter.h"
#include "support/playback/PlaybackHarness.h"
#include "support/screens/ScreenTestSupport.h"

#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>

#include <cmath>
#include <numbers>
#include <vector>

namespace velmo::views::library::test {

using velmo::test::screens::ScreenTest;

// An asset as the gateway lists it: made by a stem generation on "stable-audio-3", 8 s long, without a
// recorded context (so the session decides its tempo).
inline gateway::RemoteAsset libraryAsset(const QString& id) {
    gateway::RemoteAsset asset;
    asset.assetID = id;
    asset.contentType = QStringLiteral("audio/wav");
    asset.byteSize = 1'411'244;
    asset.operationType = QStringLiteral("stem_generation");
    asset.createdAt = QDateTime(QDate(2024, 5, 1), QTime(12, 34), QTimeZone::utc());
    asset.prompt = QStringLiteral("Dusty breakbeat ") + id;
    asset.model = QStringLiteral("stable-audio-3");
    asset.durationSeconds = 8.0;
    return asset;
}

// The bytes of a stereo WAV holding a sine, as a download would bring them.
inline QByteArray sineWavBytes(const QString& folder, double frequency, double seconds) {
    const QString path = folder + QStringLiteral("/sine-") + QUuid::createUuid().toString(QUuid::Id128) +
                         QStringLiteral(".wav");
    velmo::test::writeSineFile(path, frequency, seconds);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QByteArray bytes = file.readAll();
    file.close();
    QFile::remove(path);
    return bytes;
}

// Presses at `start` of `view` and moves 40 px to the right with the button down, as a user starts a drag;
// the URLs the drag carried, or none when no drag started.
inline std::optional<QList<QUrl>> dragFrom(QWidget& view, QPoint start) {
    std::optional<QList<QUrl>> carried;
    // The drag runs its own event loop; this looks at it from inside and ends it.
    QTimer::singleShot(0, &view, [&] {
        if (auto* drag = view.findChild<QDrag*>()) {
            carried = drag->mimeData()->urls();
            QDrag::cancel();
        }
    });
    QTest::mousePress(&view, Qt::LeftButton, {}, start);
    QTest::mouseMove(&view, start + QPoint(40, 0));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, start + QPoint(40, 0));
    QApplication::processEvents();
    qDeleteAll(view.findChildren<QDrag*>());
    return carried;
}

// Writes a stereo 16-bit WAV at 44.1 kHz of `seconds` that looks like music in a waveform: a decaying 110 Hz
// hit on every beat at 120 BPM, louder on the bar, over a quiet hum.
inline QUrl writeBeatFile(const QString& path, double seconds) {
    constexpr int kRate = 44100;
    const auto frames = static_cast<qint32>(std::lround(seconds * kRate));
    std::vector<qint16> interleaved;
    interleaved.reserve(2 * static_cast<std::size_t>(frames));
    const double beat = 0.5;
    for (qint32 frame = 0; frame < frames; ++frame) {
        const double time = frame / static_cast<double>(kRate);
        const double sinceBeat = std::fmod(time, beat);
        const bool downbeat = std::fmod(time, 4 * beat) < beat;
        const double hit = (downbeat ? 0.9 : 0.55) * std::exp(-sinceBeat * 9.0);
        const double value = hit * std::sin(2 * std::numbers::pi * 110.0 * time) +
                             0.08 * std::sin(2 * std::numbers::pi * 233.0 * time);
        const auto sample = static_cast<qint16>(std::lround(value * 32767.0 * 0.9));
        interleaved.insert(interleaved.end(), {sample, sample});
    }
    auto writer = platform::WavWriter::toFile(path, {2, kRate, platform::WavSampleFormat::pcm16});
    EXPECT_TRUE(writer.hasValue());
    if (writer) {
        EXPECT_TRUE(writer->write(interleaved.data(), frames));
        EXPECT_FALSE(writer->finish().has_value());
    }
    return QUrl::fromLocalFile(path);
}

}  // namespace velmo::views::library::test
