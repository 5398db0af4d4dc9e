#pragma once

// The 44 px waveform box of the library cards and the render rows: a rounded box in a faint fill with the
// file's envelope in the accent colour over it, drawn lighter while dimmed, and an optional centred caption
// for a box with nothing to show. The envelope loads off the GUI thread whenever the box's source changes and
// again each time the box is shown; a load still running when the box is hidden or its source changes is
// dropped, so a late envelope never lands on the wrong box or after it went away.
//
// Thread: GUI.

#include "views/kit/WaveformCanvas.h"
#include "waveform/WaveformLoader.h"

#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;

namespace velmo::views::library {

class WaveformBox : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 44;

    // `dimmedOpacity`: the envelope's opacity while dimmed.
    explicit WaveformBox(double dimmedOpacity, QWidget* parent = nullptr);

    // The file whose envelope the box shows, under the key that identifies it (a file, a clip). A new key
    // empties the box and loads again; the same key changes nothing.
    void setSource(const QString& key, const std::optional<QUrl>& file);
    void setDimmed(bool dimmed);
    // A line of text in the middle of the box; empty for none.
    void setCaption(const QString& caption);

    bool isDimmed() const { return dimmed_; }
    const waveform::Envelope& envelope() const { return canvas_->envelope(); }
    kit::WaveformCanvas* canvas() const { return canvas_; }
    QString caption() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyColor();

    double dimmedOpacity_;
    bool dimmed_ = false;
    QString key_;
    std::optional<QUrl> file_;
    waveform::WaveformLoader* loader_;
    kit::WaveformCanvas* canvas_;
    QLabel* caption_;
};

}  // namespace velmo::views::library
