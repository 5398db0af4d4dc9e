#pragma once

// A label that wraps its text onto at most a given number of lines and ends the last one shown with "…"
// when the text goes on. A plain word-wrapped label of limited height would instead centre the whole text
// and cut lines off at its top and bottom. The lines follow the label's width as it changes; `fullText()`
// keeps what was set.
//
// It asks for the width of its whole text on one line but can be given as little as an ellipsis, so text
// of any length never widens what holds it: the layout decides how wide it is and the text is cut to fit.
// By default the width is wholly the layout's to give, as for a prompt that fills its column.
//
// Thread: GUI.

#include <QLabel>

namespace velmo::views::kit {

class ClampedLabel : public QLabel {
    Q_OBJECT

public:
    ClampedLabel(int maximumLines, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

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

}  // namespace velmo::views::kit
