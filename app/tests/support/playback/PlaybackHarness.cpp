#include "support/playback/PlaybackHarness.h"

#include <QDir>

#include "platform/PrivateTemporaryFolder.h"

namespace velmo::test {

PlaybackHarness::PlaybackHarness() : privateFolder_(platform::privateTemporaryFolder().value()) {
    client_ = std::make_shared<ScriptedGenerationClient>(privateFolder_);
    auto output = std::make_unique<ManualAudioOutput>(44100.0);
    output_ = output.get();
    auto engine =
        std::make_unique<playback::VelmoMixerEngine>(transportSync_, 44100.0, std::move(output), clock_);
    engine_ = engine.get();
    controller_ = std::make_unique<playback::MixerController>(client_, std::move(engine), transportSync_);
}

PlaybackHarness::~PlaybackHarness() {
    controller_.reset();
    // Scripted answers resume on later turns of the event loop; they are let finish so that no coroutine is
    // left suspended (and its frame never freed) when the test ends.
    waitFor([&] { return client_->inFlight() == 0; });
}

QSet<QString> PlaybackHarness::temporaryFiles() const {
    QSet<QString> files;
    for (const QString& name : QDir(privateFolder_).entryList(QDir::Files | QDir::Hidden)) {
        files.insert(privateFolder_ + "/" + name);
    }
    return files;
}

std::vector<float> PlaybackHarness::pump(std::size_t frames) {
    std::vector<float> left;
    left.reserve(frames);
    const auto blockNanoseconds = static_cast<std::uint64_t>(kBlockFrames * 1e9 / 44100.0);
    for (std::size_t done = 0; done < frames; done += kBlockFrames) {
        if (output_->render(kBlockFrames, clock_.now())) {
            const auto& block = output_->output(0);
            left.insert(left.end(), block.begin(), block.end());
        }
        clock_.advance(blockNanoseconds);
    }
    return left;
}

}  // namespace velmo::test
