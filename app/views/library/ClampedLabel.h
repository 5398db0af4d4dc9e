#pragma once

// A label that wraps its text onto at most a given number of lines and ends the last one shown with "…"
// when the text goes on. A plain word-wrapped label of limited height would instead centre the whole text
// and cut lines off at its top and bottom. The lines follow the label's width as it changes; `fullText()`
// keeps what was set.
//
// Thread: GUI.

#include <QLabel>

namespace velmo::views::library {

class ClampedLabel : public QLabel {
    Q_OBJECT

public:
    ClampedLabel(int maximumLines, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    // `text` broken into lines no wider than `width` in `font`, at most `maximumLines` of them joined by
    // newlines, the last ending in "…" when text was left out.
    static QString clampedText(const QString& text, const QFont& font, int width, int maximumLines);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();

    int maximumLines_;
    QString fullText_;
};

}  // namespace velmo::views::library
