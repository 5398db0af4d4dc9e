#pragma once

// The clip options over a track's waveform: an ellipsis chip (in the active tint while the clip is starred)
// that opens a menu with "Star this clip" or "Unstar this clip" and, when the gateway reported the prompt it
// finally used, "Prompt info", which opens a popover below the chip with that prompt (selectable) and whether
// the gateway rewrote it.
//
// The menu never changes the clip: the star item emits toggleStarRequested() (the owner calls the
// controller's star toggle) and the owner passes the changed clip back with setClip().
//
// Thread: GUI.

#include "model/Clip.h"
#include "views/kit/Popover.h"
#include "views/kit/StudioMenu.h"
#include "views/track/WaveformChip.h"

#include <QPointer>

namespace velmo::views::track {

// The content of a prompt-info popover, 300 px wide: `lines[0]` as a caption, `lines[1]` the prompt
// (selectable), any further line as a caption below it; each in its colour for the scheme shown now and after
// every change. `lines` holds at least two. Also shown by the library card's prompt button.
QWidget* makePromptInfoContent(const QStringList& lines);

class WaveformClipMenu : public WaveformChip {
    Q_OBJECT

public:
    // Both cards inset the chip this far from the waveform's edges.
    static constexpr int kOverlayInset = 6;

    explicit WaveformClipMenu(QWidget* parent = nullptr);

    // Keeps the chip in its parent's bottom trailing corner, inset on both edges, whenever the parent
    // resizes: it floats over the waveform, outside any layout.
    void pinToParentCorner();

    void setClip(const model::Clip& clip);
    // Shows the menu for a track's clip when the gateway made it (it has an asset id), else hides it.
    void showForClip(const std::optional<model::Clip>& clip);
    const model::Clip& clip() const { return clip_; }

    // The menu as it opens now (rebuilt from the clip at every opening) and the prompt-info popover when
    // open; for the owner's layout and for tests.
    kit::StudioMenu* menu() const { return menu_; }
    kit::Popover* promptInfo() const { return promptInfo_; }
    bool isPromptInfoOpen() const;

    // The prompt-info lines for a clip: the heading, the prompt, and the rewrite line when known; empty
    // without a final prompt.
    static QStringList promptInfoLines(const model::Clip& clip);

signals:
    void toggleStarRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeInCorner();
    void openMenu();
    void openPromptInfo();
    // Puts the clip's prompt-info lines into the open popover, replacing what it showed.
    void fillPromptInfo();

    model::Clip clip_;
    kit::StudioMenu* menu_;
    QPointer<kit::Popover> promptInfo_;
};

}  // namespace velmo::views::track
