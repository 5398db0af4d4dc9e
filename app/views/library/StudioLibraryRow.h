#pragma once

// One card of the audio library: what the asset is (a title after the operation that made it, the details
// line, the prompt), the waveform of its cached file with the preview playhead and its download state, and
// its actions: preview, star, retry a failed download, load into a mixer track, show the prompt the model
// received, and drag the cached file out.
//
// The card keeps no data of its own beyond the open prompt popover: the screen hands it the store's row,
// whether its asset is the one previewing, the preview's progress and the context the clip would be placed
// with, and carries out every action the card reports. The controller is read only for the tracks' names and
// whether each is busy, which the card follows as the controller publishes.
//
// Thread: GUI.

#include "library/AudioLibraryRow.h"
#include "library/AudioPreviewPlayer.h"
#include "model/MusicContext.h"
#include "model/SessionEnums.h"
#include "playback/MixerController.h"
#include "views/kit/ClampedLabel.h"
#include "views/kit/Popover.h"
#include "views/library/CardFrame.h"

#include <QAbstractButton>
#include <QPointer>

#include <optional>

namespace velmo::views::kit {
class DraggableFile;
class StudioButton;
}  // namespace velmo::views::kit

namespace velmo::views::track {
class WaveformStarButton;
}

namespace velmo::views::library {

class LibraryWaveform;
class LoadMenu;
class PreviewPlayhead;

class StudioLibraryRow : public CardFrame {
    Q_OBJECT

public:
    static constexpr int kActionColumnWidth = 96;

    StudioLibraryRow(playback::MixerController& controller, velmo::library::AudioPreviewProgress* progress,
                     QWidget* parent = nullptr);

    // The store's entry for the asset; the card reads the asset, its cached file and whether its download
    // failed.
    void setRow(const velmo::library::AudioLibraryRow& row);
    // Whether the preview player plays this card's asset.
    void setPlaying(bool playing);
    // The context the clip would be placed with; none when its tempo was not recorded.
    void setLoadContext(const std::optional<model::MusicContext>& context);

    const velmo::library::AudioLibraryRow& row() const { return row_; }
    bool isPlaying() const { return playing_; }

    // The card's parts, for the screen's tests.
    kit::ClampedLabel* titleLabel() const { return title_; }
    kit::ClampedLabel* detailsLabel() const { return details_; }
    kit::ClampedLabel* promptLabel() const { return prompt_; }
    LibraryWaveform* waveform() const { return waveform_; }
    PreviewPlayhead* playhead() const { return playhead_; }
    track::WaveformStarButton* starButton() const { return star_; }
    kit::StudioButton* previewButton() const { return previewButton_; }
    LoadMenu* loadMenu() const { return loadMenu_; }
    kit::StudioButton* promptInfoButton() const { return infoButton_; }
    // The "Couldn’t load audio · Retry" button and the "Preparing audio…" line; at most one is shown.
    QAbstractButton* retryButton() const { return retryButton_; }
    QWidget* preparingIndicator() const { return preparing_; }
    // The open prompt popover, or null.
    kit::Popover* promptPopover() const { return promptPopover_; }

signals:
    void previewToggled();
    void starToggled();
    void retryRequested();
    void loadRequested(velmo::model::TrackID track);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildWaveformBlock(velmo::library::AudioPreviewProgress* progress);
    void layoutWaveformBlock();
    void showPromptPopover();
    void refreshTexts();
    void refreshState();
    void refreshLoadMenu();

    playback::MixerController& controller_;
    velmo::library::AudioLibraryRow row_;
    bool playing_ = false;
    std::optional<model::MusicContext> loadContext_;

    kit::ClampedLabel* title_ = nullptr;
    kit::ClampedLabel* details_ = nullptr;
    kit::ClampedLabel* prompt_ = nullptr;
    QWidget* waveformBlock_ = nullptr;
    LibraryWaveform* waveform_ = nullptr;
    PreviewPlayhead* playhead_ = nullptr;
    QAbstractButton* retryButton_ = nullptr;
    QWidget* preparing_ = nullptr;
    track::WaveformStarButton* star_ = nullptr;
    kit::StudioButton* previewButton_ = nullptr;
    LoadMenu* loadMenu_ = nullptr;
    kit::StudioButton* infoButton_ = nullptr;
    kit::DraggableFile* drag_ = nullptr;
    QPointer<kit::Popover> promptPopover_;
};

}  // namespace velmo::views::library
