/*
 * Draws a mono clip as two pictures and encodes each as a PNG by hand, without an image library.
 * writeListeningPlots hands the clip to the spectrogram and then to the envelope. Each paints its
 * own Picture in memory, later marks over earlier ones, and passes it to writePng, which builds
 * the whole file as bytes before it opens the output. The two pictures share the width but no
 * state, so neither depends on the other having run.
 */
#include "ListeningPlots.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "AudioMeasures.h"

namespace velmo::local_studio::music::measure {
namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// An RGB picture, row by row from the top.
struct Picture {
    int width;
    int height;
    std::vector<Rgb> pixels;

    Picture(int w, int h, Rgb fill) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), fill) {}
    // Points outside the picture are dropped, so callers may draw up to or past an edge without
    // checking.
    void set(int x, int y, Rgb colour) {
        if (x >= 0 && x < width && y >= 0 && y < height) {
            pixels[static_cast<std::size_t>(y * width + x)] = colour;
        }
    }
};

// Bitwise CRC-32 as PNG uses it, over the bytes from `from` to the end.
std::uint32_t crcOf(const std::vector<std::uint8_t>& bytes, std::size_t from) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t index = from; index < bytes.size(); ++index) {
        crc ^= bytes[index];
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// `type` must have at least four characters. The length counts the data alone, while the checksum
// covers type and data, so it starts at typeAt and is computed before its own four bytes are
// appended.
void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian(out, crcOf(out, typeAt));
}

// A PNG with its image data in stored (uncompressed) deflate blocks: plain to write, and any viewer reads it.
void writePng(const std::string& path, const Picture& picture) {
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < picture.height; ++y) {
        raw.push_back(0);  // no row filter
        for (int x = 0; x < picture.width; ++x) {
            const Rgb& pixel = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
            raw.insert(raw.end(), {pixel.r, pixel.g, pixel.b});
        }
    }
    std::vector<std::uint8_t> zlib{0x78, 0x01};
    // A stored block keeps its length in 16 bits, so 65535 bytes is the most it can hold. A 1200
    // by 300 picture has 300 * (1 + 3600) = 1,080,300 raw bytes and takes 17 blocks.
    constexpr std::size_t kBlock = 65535;
    for (std::size_t from = 0; from < raw.size(); from += kBlock) {
        const auto length = static_cast<std::uint16_t>(std::min(kBlock, raw.size() - from));
        // The first byte is 1 on the last block only; a reader stops there. The length follows low
        // byte first, then its complement, unlike the big-endian numbers elsewhere in the file.
        zlib.push_back(from + length >= raw.size() ? 1 : 0);
        zlib.insert(zlib.end(),
                    {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                     static_cast<std::uint8_t>(~length), static_cast<std::uint8_t>(~length >> 8)});
        zlib.insert(zlib.end(), raw.begin() + static_cast<long>(from),
                    raw.begin() + static_cast<long>(from + length));
    }
    // Adler-32, the checksum that ends a zlib stream. It runs over the raw bytes, row filter bytes
    // included, not over the block headers. The modulo keeps both sums below 65536, so they fit
    // the two halves of one 32-bit number.
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    putBigEndian(zlib, (b << 16) | a);

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBigEndian(header, static_cast<std::uint32_t>(picture.width));
    putBigEndian(header, static_cast<std::uint32_t>(picture.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", {});
    std::error_code error;
    // The error code overload keeps a failure from throwing in the middle of a test; a folder that
    // already exists is no error.
    std::filesystem::create_directories("test-output", error);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// −90 dB black, through blue and red, to 0 dB pale yellow.
Rgb heat(double db) {
    // At −45 dB t is 0.5: red is 0.5, green is clamped from −0.5 to 0 and blue from 1.2 to 1,
    // giving (127, 0, 255).
    const double t = std::clamp((db + 90.0) / 90.0, 0.0, 1.0);
    const auto channel = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0); };
    return {channel(3.0 * t - 1.0), channel(3.0 * t - 2.0), channel(t < 0.5 ? 2.0 * t : 2.0 - 2.0 * t + 0.2)};
}

constexpr int kWidth = 1200;
constexpr int kSpectrogramHeight = 300;
constexpr double kLowestHz = 30.0;
constexpr double kHighestHz = 20000.0;
constexpr std::size_t kWindow = 2048;

void writeSpectrogram(const std::string& name, const std::vector<float>& mono, double sampleRate) {
    Picture picture(kWidth, kSpectrogramHeight, {0, 0, 0});
    std::vector<std::vector<double>> columns;
    // Starts above zero so that the division and logarithm below stay finite for silence. The
    // loudest bin is known only after every column is measured, hence the separate drawing pass.
    double loudest = 1e-30;
    for (int x = 0; x < kWidth; ++x) {
        const auto from = static_cast<std::size_t>(static_cast<double>(x) / kWidth * mono.size());
        columns.push_back(powerSpectrum(mono, from, kWindow));
        loudest = std::max(loudest, *std::max_element(columns.back().begin(), columns.back().end()));
    }
    for (int y = 0; y < kSpectrogramHeight; ++y) {
        // 1 at the top row and 0 at the bottom, so equal steps in y are equal frequency ratios;
        // halfway up lies about 775 Hz.
        const double share = 1.0 - static_cast<double>(y) / (kSpectrogramHeight - 1);
        const double frequency = kLowestHz * std::pow(kHighestHz / kLowestHz, share);
        // At 44100 Hz, 1 kHz falls in bin 46. The limit matters at low rates: at 32000 Hz the top
        // row would ask for bin 1280, beyond the last one, 1024.
        const auto bin =
            std::min<std::size_t>(kWindow / 2, static_cast<std::size_t>(frequency * kWindow / sampleRate));
        for (int x = 0; x < kWidth; ++x) {
            picture.set(x, y,
                        heat(10.0 * std::log10(std::max(columns[static_cast<std::size_t>(x)][bin], 1e-30) /
                                               loudest)));
        }
    }
    // Grey lines at 100 Hz, 1 kHz and 10 kHz.
    for (const double marked : {100.0, 1000.0, 10000.0}) {
        // The row formula above solved for y: 1 kHz lands on row 137.
        const int y =
            static_cast<int>((1.0 - std::log(marked / kLowestHz) / std::log(kHighestHz / kLowestHz)) *
                             (kSpectrogramHeight - 1));
        for (int x = 0; x < kWidth; x += 4) {
            picture.set(x, y, {128, 128, 128});
        }
    }
    writePng("test-output/" + name + "-spectrogram.png", picture);
}

constexpr int kEnvelopeHeight = 240;
constexpr double kEnvelopeFloorDb = -80.0;

void writeEnvelope(const std::string& name, const std::vector<float>& mono, double sampleRate,
                   double beatSeconds) {
    Picture picture(kWidth, kEnvelopeHeight, {250, 250, 250});
    // Row 0 is 0 dB and row 239 is −80 dB or less; −40 dB gives row 119.
    const auto yOf = [](double db) {
        return static_cast<int>(std::clamp(-db / -kEnvelopeFloorDb, 0.0, 1.0) * (kEnvelopeHeight - 1));
    };
    // A light line every 10 dB, a darker one on every beat.
    for (double db = 0.0; db >= kEnvelopeFloorDb; db -= 10.0) {
        for (int x = 0; x < kWidth; ++x) {
            picture.set(x, yOf(db), {220, 220, 220});
        }
    }
    const double seconds = static_cast<double>(mono.size()) / sampleRate;
    // The test on beatSeconds also keeps a zero step from looping forever. Beats of 0.5 s in an 8
    // s clip stand 75 pixels apart.
    for (double beat = 0.0; beatSeconds > 0.0 && beat < seconds; beat += beatSeconds) {
        for (int y = 0; y < kEnvelopeHeight; ++y) {
            picture.set(static_cast<int>(beat / seconds * kWidth), y, {170, 170, 200});
        }
    }
    double peak = 1e-9;
    for (const float sample : mono) {
        peak = std::max(peak, static_cast<double>(std::fabs(sample)));
    }
    const auto window = static_cast<std::size_t>(0.01 * sampleRate);
    int last = -1;
    for (int x = 0; x < kWidth; ++x) {
        const auto from = static_cast<std::size_t>(static_cast<double>(x) / kWidth * mono.size());
        // Levels are taken relative to the clip's own peak, so a quiet clip fills the same height
        // as a loud one. The peak starts at 1e-9 to keep its logarithm finite.
        const int y = yOf(levelDb(mono, from, window) - 20.0 * std::log10(peak));
        // Fills the column from the previous row to this one, so steep rises leave no gaps: from
        // 100 to 140 it paints all 41 rows. The first column has no previous row (last is −1) and
        // gets a single point.
        for (int fill = last < 0 ? y : std::min(last, y); fill <= (last < 0 ? y : std::max(last, y));
             ++fill) {
            picture.set(x, fill, {20, 60, 160});
        }
        last = y;
    }
    writePng("test-output/" + name + "-envelope.png", picture);
}

}  // namespace

void writeListeningPlots(const std::string& name, const std::vector<float>& mono, double sampleRate,
                         double beatSeconds) {
    // An empty clip has no time to spread over the columns, so no files are written.
    if (mono.empty()) {
        return;
    }
    writeSpectrogram(name, mono, sampleRate);
    writeEnvelope(name, mono, sampleRate, beatSeconds);
}

}  // namespace velmo::local_studio::music::measure
