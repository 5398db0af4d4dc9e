#pragma once

// The one-line field in which a track's prompt is written. It edits a draft of its own and hands it to the
// owner (committed()) 0.2 s after the draft last changed, on Return, and when the field loses keyboard
// focus, so the owner's value is not rewritten on every keystroke yet never waits for Return. A commit
// carries the draft exactly as typed and happens only while the draft differs from the owner's value.
// The owner reflects its value back with setText(); a new value that differs from the draft replaces it,
// typed characters included, and commits nothing, while the same value again leaves the draft alone. Reached
// with the keyboard the field draws the kit's focus ring.
//
// Thread: GUI.

#include "views/studio/PauseClock.h"

#include <QWidget>

#include <optional>

class QLineEdit;

namespace velmo::views::kit {
class FocusRing;
}

namespace velmo::views::studio {

class TrackPromptField : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kCommitPause{200};

    explicit TrackPromptField(QWidget* parent = nullptr, PauseClock& clock = PauseClock::system());
    ~TrackPromptField() override;

    void setPlaceholder(const QString& placeholder);
    QString placeholder() const;
    // The owner's value.
    void setText(const QString& text);
    QString text() const { return text_; }
    QString draft() const;
    QLineEdit* lineEdit() const { return edit_; }

    QSize sizeHint() const override;

signals:
    void committed(const QString& prompt);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void draftChanged();
    void commitIfChanged();
    void cancelPause();
    void applyScheme();

    PauseClock& clock_;
    QLineEdit* edit_;
    kit::FocusRing* focusRing_ = nullptr;
    QString text_;
    std::optional<PauseClock::WaitID> pause_;
};

}  // namespace velmo::views::studio
