#pragma once

// The Audio tab: the user's earlier generations, newest first, one page at a time. Each asset is a card from
// which the user previews it, stars it, retries its download, drags its cached file out or loads it into one
// of the mixer's tracks. The screen shows the store's state (the list and its pager, or one status line while
// loading, after a failure or for an empty library) and turns the cards' actions into calls on the store, its
// own preview player and the controller.
//
// The shell creates the screen once with its controller and its library store, both of which outlive it, and
// calls activated() each time the Audio tab is shown and deactivated() each time it is left. Showing the tab
// stops the mixer's playback and starts (or resumes) the listing; leaving it stops the preview and abandons
// the store's network work.
//
// Thread: GUI.

#include "library/AudioLibraryStore.h"
#include "library/AudioPreviewPlayer.h"
#include "playback/MixerController.h"
#include "views/library/StudioTabScreen.h"

#include <memory>

class QLabel;
class QVBoxLayout;

namespace velmo::views::kit {
class ActivityIndicator;
class StudioButton;
}  // namespace velmo::views::kit

namespace velmo::views::library {

class StudioLibraryRow;

class StudioAudioLibraryView : public StudioTabScreen {
    Q_OBJECT

public:
    // The screen's own preview player; without one it makes one that ticks every 0.05 s on the default
    // output.
    StudioAudioLibraryView(playback::MixerController& controller, velmo::library::AudioLibraryStore& store,
                           std::unique_ptr<velmo::library::AudioPreviewPlayer> preview = nullptr,
                           QWidget* parent = nullptr);
    ~StudioAudioLibraryView() override;

    // The Audio tab was shown: a playing mixer stops (without restarting its loops); the first time, or until
    // a listing has arrived, page 1 is requested; otherwise the downloads the last departure cancelled
    // resume.
    void activated() override;
    // The Audio tab was left: the preview stops and the store abandons its listing and downloads.
    void deactivated() override;

    // Loads the row's asset into `track` as a fresh copy of its cached file; nothing happens without a
    // context or a cached file, and a copy the controller refuses is deleted.
    void loadRow(const velmo::library::AudioLibraryRow& row, model::TrackID track);

    velmo::library::AudioPreviewPlayer& preview() { return *preview_; }
    bool isActive() const { return active_; }

    // The screen's parts, for tests: the cards in list order, the status line (text, Retry, spinner) and
    // the pager.
    QList<StudioLibraryRow*> rowViews() const;
    QLabel* descriptionLabel() const { return description_; }
    QWidget* statusLine() const { return statusLine_; }
    QLabel* statusText() const { return statusText_; }
    kit::StudioButton* retryButton() const { return retry_; }
    kit::ActivityIndicator* statusSpinner() const { return statusSpinner_; }
    QWidget* listBlock() const { return list_; }
    QLabel* rangeLabel() const { return rangeLabel_; }
    kit::StudioButton* previousButton() const { return previous_; }
    kit::StudioButton* nextButton() const { return next_; }

private:
    void buildLayout();
    void refresh();
    void refreshRows();
    void refreshPlaying();
    void refreshLoadContexts();
    StudioLibraryRow* makeRowView(const QString& assetID);
    const velmo::library::AudioLibraryRow* storeRow(const QString& assetID) const;

    playback::MixerController& controller_;
    velmo::library::AudioLibraryStore& store_;
    std::unique_ptr<velmo::library::AudioPreviewPlayer> preview_;

    QLabel* description_ = nullptr;
    QWidget* statusLine_ = nullptr;
    QLabel* statusText_ = nullptr;
    kit::StudioButton* retry_ = nullptr;
    kit::ActivityIndicator* statusSpinner_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* rangeLabel_ = nullptr;
    kit::StudioButton* previous_ = nullptr;
    kit::StudioButton* next_ = nullptr;
    // The cards in the order of the store's rows.
    QList<StudioLibraryRow*> rowViews_;
    // Between activated() and deactivated().
    bool active_ = false;
};

}  // namespace velmo::views::library
