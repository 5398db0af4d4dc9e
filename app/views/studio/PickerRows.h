#pragma once

// What the two pickers share: keeping one row per slot in step with the controller's state, the accent
// frame around a picked row, and label colours taken from the palette.
//
// Thread: GUI.

#include "views/track/VariantWaveform.h"

#include <QBoxLayout>
#include <QColor>
#include <QList>
#include <QWidget>

class QPainter;

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::studio {

// Whether the choice playing on the track is heard now: the transport plays, a start waits for Link's next
// bar, or the transport stands and nothing sounds.
enum class Hearing { heard, starting, silent };
Hearing hearing(const playback::MixerController& controller);

// An audition is for listening: a choice loaded at once on a standing transport starts playback as Play
// starts it, so what the row calls playing is heard.
void playIfStanding(playback::MixerController& controller);

// Every row of a picker stands as tall as a ready one (its waveform with 10 px above and below), so a sheet
// keeps its size and its place while rows turn from waiting to ready.
constexpr int kPickerRowHeight = track::VariantWaveform::kHeight + 20;

// Removing a widget that may be the button whose click is being handled: it is hidden at once and deleted
// once control is back in the event loop, so the click's handler never returns into a deleted button.
inline void discardWidget(QWidget* widget) {
    widget->hide();
    widget->deleteLater();
}

// Sets the colour a label's (or a flat button's) text is drawn in.
void setTextColor(QWidget* widget, const QColor& color);

// The 2 px accent line of a picked row, stroked inside the edge of `widget` with corner radius 8.
void paintAccentFrame(QWidget& widget);

// One row per slot, in the slots' order: a row whose slot is unchanged is kept and `repick`ed (so its loaded
// waveform stays), any other is made afresh by `make`; rows no longer needed are discarded. Returns the rows
// now shown in `layout`.
template <typename Row, typename Slot, typename Make, typename Repick>
QList<Row*> reconcileRows(const QList<Row*>& rows, const QList<Slot>& shownSlots, QBoxLayout* layout,
                          Make make, Repick repick) {
    QList<Row*> kept;
    for (qsizetype index = 0; index < shownSlots.size(); ++index) {
        Row* row = index < rows.size() && rows[index]->slot() == shownSlots[index] ? rows[index] : nullptr;
        if (row)
            repick(row);
        else
            row = make(shownSlots[index]);
        kept.append(row);
    }
    for (Row* old : rows) {
        layout->removeWidget(old);
        if (!kept.contains(old))
            discardWidget(old);
    }
    for (Row* row : kept)
        layout->addWidget(row);
    return kept;
}

}  // namespace velmo::views::studio
