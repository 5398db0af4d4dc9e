#pragma once

// The "Load" menu of a library card: a borderless title with a chevron that opens a studio menu listing the
// mixer's four tracks by name. A busy track's item is disabled; choosing an enabled one reports the track and
// closes the menu. The owner sets the items and the menu's own enabled state and help as the card's state
// changes.
//
// Thread: GUI.

#include "model/SessionEnums.h"
#include "views/kit/StudioMenu.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>

namespace velmo::views::kit {
class FocusRing;
}

namespace velmo::views::library {

class LoadMenu : public QAbstractButton {
    Q_OBJECT

public:
    struct Item {
        model::TrackID track;
        QString label;
        bool enabled = true;

        friend bool operator==(const Item&, const Item&) = default;
    };

    explicit LoadMenu(QWidget* parent = nullptr);

    void setItems(const QList<Item>& items);
    const QList<Item>& items() const { return items_; }

    QSize sizeHint() const override;

    // The open menu (its items are the tracks, top to bottom); null while closed.
    kit::StudioMenu* menu() const { return isOpen() ? menu_.data() : nullptr; }
    bool isOpen() const;

signals:
    void trackChosen(velmo::model::TrackID track);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openMenu();

    QList<Item> items_;
    QPointer<kit::StudioMenu> menu_;
    kit::FocusRing* focusRing_;
};

}  // namespace velmo::views::library
