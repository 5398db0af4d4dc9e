// The audio host's own share of a 512-frame render: the Link snapshot, the beat correction and
// de-interleaving around the engine's render, measured against the engine render alone.

#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "playback/VelmoMixerEngine.h"

namespace {

using velmo::bridge::LinkSessionSnapshot;
using velmo::playback::RenderNode;
using velmo::playback::TransportSync;

constexpr std::uint32_t kFrames = 512;
constexpr float kRate = 44100.0f;

// A transport that reports a Link session on every buffer, so the whole Link path runs.
class LinkedTransport final : public TransportSync {
public:
    velmo::playback::TransportSyncConnectionState state() const override {
        return velmo::playback::TransportSyncConnectionState::connected(1);
    }
    double tempo() const override { return 120.0; }
    double phase() const override { return 0.0; }
    bool startStopSyncEnabled() const override { return false; }
    void setStartStopSyncEnabled(bool) override {}
    void connect() override {}
    void disconnect() override {}
    std::optional<LinkSessionSnapshot> captureSnapshot(std::uint64_t, double) override {
        return LinkSessionSnapshot{120.0, 0.0, 0.0, 1, true, 0};
    }
    velmo::playback::TransportStartDecision requestStart(std::uint64_t, double) override { return {}; }
    void requestStop(std::uint64_t) override {}
    std::optional<LinkSessionSnapshot> pollRemoteTransportEvent() override { return std::nullopt; }
    void setPresentationChangeHandler(std::function<void()>) override {}
};

// Four playing loops, so the engine does its real work and the host's overhead is seen against it.
EngineHandle* makePlayingEngine() {
    EngineHandle* engine = velmo_engine_new(kRate);
    std::vector<float> loop(2 * 88200);
    for (std::size_t i = 0; i < loop.size(); ++i) {
        loop[i] = 0.1f * static_cast<float>((i % 200) / 100.0 - 1.0);
    }
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        velmo_engine_loop_load(engine, channel, loop.data(), 88200, 2, kRate);
        velmo_engine_loop_set_playing(engine, channel, true);
    }
    velmo_engine_sequencer_start(engine);
    return engine;
}

void EngineRenderAlone(benchmark::State& state) {
    EngineHandle* engine = makePlayingEngine();
    std::vector<float> interleaved(2 * kFrames);
    for (auto _ : state) {
        velmo_engine_render(engine, interleaved.data(), kFrames);
        benchmark::DoNotOptimize(interleaved.data());
    }
    velmo_engine_free(engine);
}
BENCHMARK(EngineRenderAlone);

template <typename Transport>
void HostRenderBlock(benchmark::State& state) {
    EngineHandle* engine = makePlayingEngine();
    Transport transport;
    RenderNode node;
    node.transportSync = &transport;
    node.engine = engine;
    node.immediate = true;
    node.hostTicksPerFrame = 1e9 / kRate;
    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);
    float* outputs[2] = {left.data(), right.data()};
    std::uint64_t hostTime = 1'000'000'000;
    for (auto _ : state) {
        node.render(velmo::platform::AudioRenderRequest{hostTime, kFrames, outputs, 2});
        hostTime += static_cast<std::uint64_t>(kFrames * 1e9 / kRate);
        benchmark::DoNotOptimize(left.data());
    }
    velmo_engine_free(engine);
}
BENCHMARK(HostRenderBlock<velmo::playback::NoTransportSync>)->Name("HostRenderBlock/NoLink");
BENCHMARK(HostRenderBlock<LinkedTransport>)->Name("HostRenderBlock/Link");

}  // namespace
