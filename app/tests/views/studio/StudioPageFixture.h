#pragma once

// What the studio page's tests share: the controller on a real engine with the scripted gateway (the
// controller tests' fixture, with what was heard since playback started and where one tone gives way to
// another), set up as a screen test (private preferences, light scheme, no popup left open).

#include "support/playback/ControllerFixture.h"
#include "support/screens/ScreenTestSupport.h"
#include "views/studio/StemSeparationPicker.h"
#include "views/studio/StemSlotRow.h"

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

    static StemSlotRow* stemRowOf(const StemSeparationPicker& picker, model::StemPart stem) {
        return picker.rows().value(model::allCases<model::StemPart>().indexOf(stem));
    }
    // Separates `stem` through its row's button, the gateway answering with a sine lasting `seconds`, and
    // waits until the row offers the stem.
    void separate(const StemSeparationPicker& picker, model::StemPart stem, double frequency,
                  double seconds) {
        client().separateWithSine(frequency, seconds);
        const int before = client().stemAnswersGiven();
        click(stemRowOf(picker, stem)->actionButton());
        ASSERT_TRUE(harness.waitFor([&] { return client().stemAnswersGiven() > before; }));
        ASSERT_TRUE(harness.waitFor([&] { return stemRowOf(picker, stem)->auditionLabel() != nullptr; }));
    }
};

}  // namespace velmo::views::studio::test
