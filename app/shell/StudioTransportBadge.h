#pragma once

// The header's transport read-out: "PLAYING" in the accent colour while the controller says it plays,
// "STOPPED" in secondary ink otherwise, monospaced 11 px medium, right-aligned in a fixed 72 px frame so the
// header never shifts when the word changes. It follows the controller's playing flag alone: a start that
// waits for Link's next bar still reads "STOPPED", and the Link connection is the mixer screen's to show.
//
// Thread: GUI.

#include <QWidget>

namespace velmo::playback {
class MixerController;
}

namespace velmo::shell {

class StudioTransportBadge final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 72;

    explicit StudioTransportBadge(playback::MixerController& controller, QWidget* parent = nullptr);

    QString text() const;
    QColor textColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    playback::MixerController& controller_;
};

}  // namespace velmo::shell
