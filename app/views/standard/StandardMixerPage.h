#pragma once

// The mixer's standard presentation: a title bar with "Korvandel", the Link menu and the play button, then
// one scrolling page holding the global controls and a grid of channel cards, one per track in track order,
// as many columns of at least 260 px as the width allows, 14 px apart. While the session's audition is
// choosing, the audition picker is shown in a sheet; closing the sheet by hand cancels the audition, and the
// sheet closes itself once the audition ends.
//
// The play button reads "Play", "Waiting for bar…" or "Stop" after the controller's transport state and
// toggles playback through the controller.
//
// Thread: GUI.

#include <QWidget>

#include <array>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace velmo::playback {
class MixerController;
}
namespace velmo::views::kit {
class Sheet;
}

namespace velmo::views::track {
class AuditionPicker;
class LinkToolbar;
}  // namespace velmo::views::track

namespace velmo::views::standard {

class ChannelCard;
class MixerGlobalControls;

class StandardMixerPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumCardWidth = 260;
    static constexpr int kGridSpacing = 14;

    StandardMixerPage(playback::MixerController& controller, bool showsGlobalHarmonyControls,
                      bool showsModelPicker, QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    track::LinkToolbar* linkToolbar() const { return link_; }
    QPushButton* playButton() const { return play_; }
    MixerGlobalControls* globalControls() const { return global_; }
    ChannelCard* card(int index) const { return cards_.at(static_cast<std::size_t>(index)); }
    int columnCount() const { return columns_; }
    QScrollArea* scrollArea() const { return scroll_; }
    kit::Sheet* auditionSheet() const { return sheet_; }
    track::AuditionPicker* auditionPicker() const { return picker_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshPlayButton();
    void refreshSheet();
    void layOutCards();

    playback::MixerController& controller_;
    QLabel* title_;
    track::LinkToolbar* link_;
    QPushButton* play_;
    QScrollArea* scroll_;
    MixerGlobalControls* global_;
    QGridLayout* grid_;
    std::array<ChannelCard*, 4> cards_{};
    int columns_ = 0;
    kit::Sheet* sheet_;
    track::AuditionPicker* picker_;
};

}  // namespace velmo::views::standard
