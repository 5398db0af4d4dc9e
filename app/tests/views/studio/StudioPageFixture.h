#pragma once

// What the studio page's tests share: the controller on a real engine with the scripted gateway (the
// controller tests' fixture, with what was heard since playback started and where one tone gives way to
// another), set up as a screen test (private preferences, light scheme, no popup left open), and a stand-in
// for Link whose connection and tempo the test sets.

#include "playback/controller_fixture.h"
#include "support/screens/ScreenTestSupport.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

namespace velmo::views::studio::test {

using velmo::test::screens::colorsClose;
using velmo::test::screens::grabImage;
using velmo::test::screens::ScreenTest;
using velmo::test::screens::showWindow;
using velmo::test::screens::writeScreenshots;

class StudioPageTest : public velmo::test::ControllerFixture {
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }
    void SetUp() override {
        platform::UserDefaults::standard().remove(
            QString::fromLatin1(platform::Appearance::kReduceMotionKey));
        ScreenTest::useScheme(platform::ColorScheme::light);
    }
    void TearDown() override {
        while (auto* popup = QApplication::activePopupWidget())
            popup->close();
        ScreenTest::useScheme(platform::ColorScheme::light);
    }

    static void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QApplication::processEvents();
    }
};

// Link as the test wants it: disabled until connect() or setConnected(), following the test's tempo.
class SettableLink final : public playback::TransportSync {
public:
    void setConnected(bool connected) { connected_ = connected; }
    void setTempo(double tempo) { tempo_ = tempo; }

    playback::TransportSyncConnectionState state() const override {
        return connected_ ? playback::TransportSyncConnectionState::connected(1)
                          : playback::TransportSyncConnectionState::disabled();
    }
    double tempo() const override { return tempo_; }
    double phase() const override { return 0.0; }
    bool startStopSyncEnabled() const override { return false; }
    void setStartStopSyncEnabled(bool) override {}
    void connect() override { connected_ = true; }
    void disconnect() override { connected_ = false; }
    std::optional<bridge::LinkSessionSnapshot> captureSnapshot(std::uint64_t, double) override {
        return std::nullopt;
    }
    playback::TransportStartDecision requestStart(std::uint64_t, double) override { return {}; }
    void requestStop(std::uint64_t) override {}
    std::optional<bridge::LinkSessionSnapshot> pollRemoteTransportEvent() override { return std::nullopt; }
    void setPresentationChangeHandler(std::function<void()>) override {}

private:
    bool connected_ = false;
    double tempo_ = 120.0;
};

// A second controller, beside the fixture's, whose Link the test connects.
struct LinkedController {
    explicit LinkedController(std::shared_ptr<gateway::GenerationClient> client) {
        auto output = std::make_unique<platform::ManualAudioOutput>(44100.0);
        auto engine = std::make_unique<playback::VelmoMixerEngine>(link, 44100.0, std::move(output), clock);
        controller = std::make_unique<playback::MixerController>(std::move(client), std::move(engine), link);
    }
    SettableLink link;
    platform::ManualHostClock clock;
    std::unique_ptr<playback::MixerController> controller;
};

}  // namespace velmo::views::studio::test
