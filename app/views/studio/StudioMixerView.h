#pragma once

// The studio shell's Mixer page: one vertically scrolling page on the canvas colour with the transport shelf
// at the top and the four channel cards below it, two to a row in track order. While the controller auditions
// variations or stems the page presents the matching picker as a sheet (StudioPickerSheets). The page keeps
// no state and starts nothing: all it shows comes from the controller, and every action is its children's.
//
// The page lays its children out itself rather than through nested layouts: the shelf is offered the width
// the page has, while the card grid keeps its columns at least kMinimumColumnWidth wide and is clipped on the
// right when the page is narrower than that (the page scrolls vertically only).
//
// Thread: GUI.

#include <QList>
#include <QWidget>

class QScrollArea;

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::studio {

class StudioChannelCard;
class StudioPickerSheets;
class StudioTransportShelf;

class StudioMixerView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 24;
    static constexpr int kShelfToGrid = 18;
    static constexpr int kMinimumColumnWidth = 360;
    static constexpr int kGridSpacing = 16;

    StudioMixerView(playback::MixerController& controller, bool showsGlobalHarmonyControls,
                    bool showsModelPicker, QWidget* parent = nullptr);

    StudioTransportShelf* shelf() const { return shelf_; }
    // One card per track, in track order.
    const QList<StudioChannelCard*>& cards() const { return cards_; }
    StudioPickerSheets* sheets() const { return sheets_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the shelf and the cards for the scroll area's current width and sizes the content to hold them.
    void arrange();

    QScrollArea* scroll_;
    QWidget* content_;
    StudioTransportShelf* shelf_;
    QList<StudioChannelCard*> cards_;
    StudioPickerSheets* sheets_;
    bool arranging_ = false;
};

}  // namespace velmo::views::studio
