#pragma once

// A one-line text field in the studio's look: the text in Space Grotesk Regular 13 inside a rounded frame in
// the surface colour with a hairline border that turns to the accent colour while the field has the keyboard
// focus, optionally after a drawn symbol (the search fields' magnifying glass). Text, placeholder, selection
// and frame take the colours of the scheme shown now and follow a switch. The editing itself is a
// QLineEdit's: owners read and connect to lineEdit().
//
// Thread: GUI.

#include <QWidget>

class QLineEdit;

namespace velmo::views::kit {

class StudioTextField : public QWidget {
    Q_OBJECT

public:
    explicit StudioTextField(QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return edit_; }
    // A symbol (see StudioSymbols) before the text; empty for none.
    void setLeadingSymbol(const QString& symbolName);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* edit_;
    QString symbol_;
};

}  // namespace velmo::views::kit
