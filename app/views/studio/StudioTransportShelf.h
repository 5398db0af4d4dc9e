#pragma once

// The bordered panel at the top of the studio mixer page: Play and Stop, the session tempo (readout, lock
// sign, step buttons and slider), optionally the session's genre, key and scale, and the Link status and
// menu. It keeps no state: it reads
// the controller on every published change, writes the tempo through the controller only while the tempo is
// free (Link not connected, no clip loaded), writes genre, key and scale straight into the session, and
// starts and stops playback through the controller's play/stop toggle. It lays its groups out in one row
// when it is offered at least the one-row width (720 px or what the groups need), in three rows otherwise.
//
// Thread: GUI.

#include "platform/Appearance.h"
#include "views/kit/PaintCache.h"

#include <QAbstractButton>
#include <QWidget>

class QBoxLayout;
class QLabel;

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::kit {
class StudioButton;
class StudioFlatSlider;
}  // namespace velmo::views::kit

namespace velmo::views::track {
class GenreMenu;
class LinkSyncIndicator;
class LinkToolbar;
}  // namespace velmo::views::track

namespace velmo::views::studio {

class StudioMenuPicker;
class StudioTempoStepButton;

class StudioTransportShelf final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumOneRowWidth = 720;

    StudioTransportShelf(playback::MixerController& controller, bool showsGlobalHarmonyControls,
                         QWidget* parent = nullptr);

    bool showsOneRow() const { return oneRow_; }
    // The narrowest width at which the one-row layout is shown.
    int oneRowWidth() const;
    // The width the one-row layout keeps for the Link group, the same in every connection state.
    int linkGroupPlace() const;

    // The shelf's parts, for the page's tests.
    kit::StudioButton* playButton() const { return play_; }
    kit::StudioButton* stopButton() const { return stop_; }
    QAbstractButton* decreaseButton() const;
    QAbstractButton* increaseButton() const;
    kit::StudioFlatSlider* tempoSlider() const { return slider_; }
    QLabel* readout() const { return readout_; }
    QWidget* lockSign() const { return lock_; }
    QWidget* tempoGroup() const { return tempoGroup_; }
    // Null when the harmony controls are not shown.
    track::GenreMenu* genreMenu() const { return genre_; }
    StudioMenuPicker* keyPicker() const { return key_; }
    StudioMenuPicker* scalePicker() const { return scale_; }
    QWidget* harmonyGroup() const { return harmonyGroup_; }
    QWidget* linkGroup() const { return linkGroup_; }
    track::LinkSyncIndicator* linkIndicator() const { return linkIndicator_; }
    track::LinkToolbar* linkMenu() const { return linkMenu_; }
    // The one-row layout's divider; hidden in three rows.
    QWidget* divider() const { return divider_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildTransportGroup();
    QWidget* buildTempoGroup();
    QWidget* buildHarmonyGroup();
    QWidget* buildLinkGroup();
    // Shows the layout that fits the shelf's width: after a resize, and when a group's size changed.
    void fitLayout();
    void arrange(bool oneRow);
    void refresh();

    bool tempoIsFree() const;
    void play();
    void stop();
    void writeTempo(double bpm);
    void stepTempo(double delta);

    playback::MixerController& controller_;
    bool oneRow_ = true;
    QBoxLayout* layout_ = nullptr;
    QWidget* transportGroup_ = nullptr;
    QWidget* tempoGroup_ = nullptr;
    QWidget* harmonyGroup_ = nullptr;
    QWidget* linkGroup_ = nullptr;
    QWidget* divider_ = nullptr;
    kit::StudioButton* play_ = nullptr;
    kit::StudioButton* stop_ = nullptr;
    QWidget* lock_ = nullptr;
    StudioTempoStepButton* decrease_ = nullptr;
    StudioTempoStepButton* increase_ = nullptr;
    kit::StudioFlatSlider* slider_ = nullptr;
    QLabel* readout_ = nullptr;
    track::GenreMenu* genre_ = nullptr;
    StudioMenuPicker* key_ = nullptr;
    StudioMenuPicker* scale_ = nullptr;
    track::LinkSyncIndicator* linkIndicator_ = nullptr;
    track::LinkToolbar* linkMenu_ = nullptr;
    // The panel's fill and border, drawn again only for a new size or scheme.
    kit::PaintCache<platform::ColorScheme> frame_;
};

}  // namespace velmo::views::studio
