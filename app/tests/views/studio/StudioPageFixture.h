#pragma once

// What the studio page's tests share: the controller on a real engine with the scripted gateway (the
// controller tests' fixture, with what was heard since playback started and where one tone gives way to
// another), set up as a screen test (private preferences, light scheme, no popup left open), and a second
// controller on a scripted Link whose connection and tempo the test sets.

#include "support/playback/ControllerFixture.h"
#include "support/screens/ScreenTestSupport.h"
#include "views/mixer/ScriptedTransportSync.h"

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

// A second controller, beside the fixture's, on a Link the test scripts.
struct LinkedController {
    explicit LinkedController(std::shared_ptr<gateway::GenerationClient> client) {
        auto output = std::make_unique<platform::ManualAudioOutput>(44100.0);
        auto engine = std::make_unique<playback::VelmoMixerEngine>(link, 44100.0, std::move(output), clock);
        controller = std::make_unique<playback::MixerController>(std::move(client), std::move(engine), link);
    }
    mixer::test::ScriptedTransportSync link;
    platform::ManualHostClock clock;
    std::unique_ptr<playback::MixerController> controller;
};

}  // namespace velmo::views::studio::test
