/*
 * Saves samples as a float WAV under the working directory's test-output folder, for tests to name
 * in their failure messages.
 */
#include "support/debug_wav.h"

#include <cstdint>
#include <filesystem>

#include "engine/wav_writer.h"

namespace velmo::test {

std::string write_debug_wav(const std::string& name, const std::vector<float>& interleaved, int channels,
                            double sample_rate) {
    std::error_code error;
    std::filesystem::create_directories("test-output", error);
    const std::string path = "test-output/" + name + ".wav";
    engine::WavWriter file;
    // A true result means failure, so the chain stops at the first failing step and finish runs
    // only after a successful write.
    if (file.create(path, channels, static_cast<std::uint32_t>(sample_rate),
                    engine::WavSampleFormat::float32) ||
        file.write(interleaved.data(), interleaved.size()) || file.finish()) {
        return {};
    }
    return path;
}

}  // namespace velmo::test
