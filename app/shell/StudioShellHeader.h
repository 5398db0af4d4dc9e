#pragma once

// The shell's header band on the surface colour: the logo mark at 44 px and the "KORVANDEL" wordmark
// (monospaced 11 px medium, 1.8 px tracking, secondary ink) at the leading side, the transport badge at the
// trailing side, 24 px of padding at the sides and 8 px above and below.
//
// Thread: GUI.

#include <QWidget>

class QLabel;

namespace velmo::playback {
class MixerController;
}

namespace velmo::shell {

class StudioTransportBadge;

class StudioShellHeader final : public QWidget {
    Q_OBJECT

public:
    explicit StudioShellHeader(playback::MixerController& controller, QWidget* parent = nullptr);

    QLabel* wordmark() const { return wordmark_; }
    StudioTransportBadge* badge() const { return badge_; }
    QWidget* mark() const { return mark_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* mark_;
    QLabel* wordmark_;
    StudioTransportBadge* badge_;
};

}  // namespace velmo::shell
