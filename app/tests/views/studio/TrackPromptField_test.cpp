// When the prompt field hands its draft to the owner: after a pause in typing, on Return, on focus loss, and
// only while the draft differs from the owner's value; never for an outside change or a field that is gone.

#include "StudioTestSupport.h"

#include "views/studio/TrackPromptField.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace velmo::views::studio::test {
namespace {

using namespace std::chrono_literals;

// The field with an owner that stores every commit and reflects it back, as the card does, plus a second
// field to take the focus.
class StudioPromptField : public StudioTest {
public:
    // The handler is connected before the first setText, so a commit sent for the starting value
    // would land in commits. The window is shown and activated before the field takes the focus,
    // because the focus-loss cases only mean something when the field really holds it.
    void SetUp() override {
        StudioTest::SetUp();
        auto* layout = new QVBoxLayout(&window);
        field = new TrackPromptField(&window, pauseClock);
        other = new QLineEdit(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        // Writing the text back makes it the owner's value, which is what later drafts are
        // compared with. After "warm pads!" is committed by Return, the running pause therefore
        // finds draft and value equal.
        QObject::connect(field, &TrackPromptField::committed, [this](const QString& prompt) {
            commits << prompt;
            field->setText(prompt);
        });
        field->setText(QStringLiteral("warm pads"));
        window.resize(320, 120);
        showWindow(window);
        // Qt gives keyboard focus only to a widget in the active window, so activation comes
        // before setFocus, and processEvents delivers what both have queued.
        QApplication::setActiveWindow(&window);
        field->lineEdit()->setFocus();
        QApplication::processEvents();
    }

    void type(const QString& keys) { QTest::keyClicks(field->lineEdit(), keys); }
    // Moves the clock that was handed to the field's constructor, so a step of 199 ms followed by
    // 1 ms is exact and costs no real waiting.
    void pause(std::chrono::milliseconds time) { pauseClock.advance(time); }
    // A line edit takes the focus when clicked, so the click on the second field takes it away
    // from the prompt field.
    void clickOther() {
        QTest::mouseClick(other, Qt::LeftButton);
        QApplication::processEvents();
    }

    QWidget window;
    // Owned by the window as its child. A test may delete it early, since a destroyed widget
    // removes itself from its parent.
    TrackPromptField* field = nullptr;
    QLineEdit* other = nullptr;
    QStringList commits;
};

TEST_F(StudioPromptField, CommitsFollowPausesReturnAndFocusLossAndOnlyChangedDrafts) {
    struct Step {
        // Each action is followed by a comparison with the whole list of commits so far, not just
        // the new ones, so an early, repeated or missing commit fails at the step where it
        // happens.
        std::function<void(StudioPromptField&)> act;
        QStringList commitsAfter;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // The draft at the end; the last commit (or the starting value) when null.
        const char* draftAfter = nullptr;
    };
    // The keys are captured by value because the returned action runs long after this call has
    // ended.
    auto typed = [](QString keys) { return [keys](StudioPromptField& t) { t.type(keys); }; };
    auto waited = [](std::chrono::milliseconds time) {
        return [time](StudioPromptField& t) { t.pause(time); };
    };
    // Each row starts from "warm pads" with the cursor at the end. In the first row 300 ms pass
    // between the first and the last key without a commit, as every key restarts the 200 ms pause;
    // the commit comes 200 ms after "c". In the last row 100 ms plus 100 ms are enough, which
    // shows that setting the same value does not restart the pause.
    const Case cases[] = {
        {"a burst of typing with short gaps commits once, 0.2 s after the last key",
         {{typed(" a"), {}},
          {waited(150ms), {}},
          {typed("b"), {}},
          {waited(150ms), {}},
          {typed("c"), {}},
          {waited(199ms), {}},
          {waited(1ms), {"warm pads abc"}},
          {waited(1s), {"warm pads abc"}}}},
        {"Return commits at once and the pause finds nothing left to commit",
         {{typed("!"), {}},
          {[](StudioPromptField& t) { QTest::keyClick(t.field->lineEdit(), Qt::Key_Return); },
           {"warm pads!"}},
          {waited(300ms), {"warm pads!"}}}},
        {"losing the focus commits at once; gaining it does nothing",
         {{typed("?"), {}},
          {[](StudioPromptField& t) { t.clickOther(); }, {"warm pads?"}},
          {[](StudioPromptField& t) { t.field->lineEdit()->setFocus(); }, {"warm pads?"}},
          {waited(300ms), {"warm pads?"}}}},
        {"an emptied field commits the empty text",
         {{[](StudioPromptField& t) { t.field->lineEdit()->selectAll(); }, {}},
          {[](StudioPromptField& t) { QTest::keyClick(t.field->lineEdit(), Qt::Key_Backspace); }, {}},
          {waited(200ms), {""}}}},
        {"spaces are committed as typed", {{typed("  "), {}}, {waited(200ms), {"warm pads  "}}}},
        {"an outside value replaces an uncommitted draft and nothing is committed for it",
         {{typed("xyz"), {}},
          {[](StudioPromptField& t) { t.field->setText(QStringLiteral("deep bass")); }, {}},
          {waited(300ms), {}},
          {[](StudioPromptField& t) { t.clickOther(); }, {}}},
         "deep bass"},
        {"returning to the owner's value before the pause commits nothing",
         {{typed("x"), {}},
          {[](StudioPromptField& t) { QTest::keyClick(t.field->lineEdit(), Qt::Key_Backspace); }, {}},
          {waited(300ms), {}}}},
        {"a re-render with the same value changes and commits nothing",
         {{[](StudioPromptField& t) { t.field->setText(QStringLiteral("warm pads")); }, {}},
          {waited(300ms), {}}}},
        {"a re-render with the same value while typing keeps the draft and its pause",
         {{typed(" and"), {}},
          {waited(100ms), {}},
          {[](StudioPromptField& t) { t.field->setText(QStringLiteral("warm pads")); }, {}},
          {waited(100ms), {"warm pads and"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one field. Clearing the list before the reset means that a commit caused
        // by setText would break the row's first expectation.
        commits.clear();
        field->setText(QStringLiteral("warm pads"));
        // An earlier row may have left the focus in the other field.
        field->lineEdit()->setFocus();
        // Moves the cursor to the end without selecting, so typed keys are appended instead of
        // landing inside or replacing the text.
        field->lineEdit()->end(false);
        QApplication::processEvents();
        int index = 0;
        for (const auto& step : c.steps) {
            // The zero-based step number joins the row's name in a failure message.
            SCOPED_TRACE(index++);
            step.act(*this);
            EXPECT_EQ(commits, step.commitsAfter);
        }
        // The row with the outside value needs its own draftAfter: it has no commits, yet ends on
        // "deep bass". The emptied field has one commit, the empty text, so its list is not empty
        // and the expected draft is that empty text.
        const QString expectedDraft =
            c.draftAfter ? QString::fromUtf8(c.draftAfter)
                         : (commits.isEmpty() ? QStringLiteral("warm pads") : commits.last());
        EXPECT_EQ(field->draft(), expectedDraft);
    }
}

TEST_F(StudioPromptField, AFieldThatLeavesTheScreenBeforeThePauseCommitsNothing) {
    type(QStringLiteral(" strings"));
    // Proves that a pause is really running. Without this check the test would also pass if typing
    // had never started one.
    EXPECT_EQ(pauseClock.pendingWaits(), 1);
    delete field;
    field = nullptr;
    // Goes well past the 200 ms pause, so a wait that outlived the field would fire here.
    pauseClock.advance(1s);
    EXPECT_TRUE(commits.isEmpty());
}

TEST_F(StudioPromptField, ShowsThePlaceholderOnItsSurfaceInsideAHairline) {
    // A line edit shows its placeholder only while it is empty.
    field->setText(QString());
    field->setPlaceholder(QStringLiteral("Describe an isolated musical stem"));
    EXPECT_EQ(field->lineEdit()->placeholderText(), QStringLiteral("Describe an isolated musical stem"));
    for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        useScheme(scheme);
        const QImage image = grabImage(*field);
        // Inside the corner's curve the surface shows; the top edge carries the hairline.
        EXPECT_TRUE(colorsClose(image.pixelColor(image.width() / 2, image.height() - 4),
                                kit::StudioPalette::surface.resolve(scheme)));
        // With a tolerance of 0, any difference from the surface colour counts as the hairline,
        // however faint it is.
        const QColor edge = image.pixelColor(image.width() / 2, 0);
        EXPECT_FALSE(colorsClose(edge, kit::StudioPalette::surface.resolve(scheme), 0));
    }
}

}  // namespace
}  // namespace velmo::views::studio::test
