// The audio library screen.

#include "views/library/StudioAudioLibraryView.h"

#include "library/LibraryClip.h"
#include "views/kit/ActivityIndicator.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/library/StudioLibraryRow.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmo::views::library {
namespace {

using kit::StudioButton;
using kit::StudioPalette;
using velmo::library::AudioLibraryRow;
using velmo::library::AudioLibraryStore;
using velmo::library::AudioPreviewPlayer;

const QString kDescription = QStringLiteral(
    "Every clip you've generated, newest first. Preview one here, drag it into your DAW, or load it back "
    "into a mixer track.");
const QString kLoadingText = QStringLiteral("Loading your audio…");
const QString kEmptyText = QStringLiteral(
    "You haven't generated anything yet. Generate a loop in the Mixer and it will show up here.");

// The text of a status line: as wide as its words on one line, so the trailing Retry follows right after
// it, and wrapped only when the screen is narrower than that. The store's error messages are shown as they
// are, markup included.
class StatusText : public QLabel {
public:
    // Store errors arrive here as arbitrary text. Plain format stops QLabel's automatic detection
    // from treating angle brackets as rich text.
    explicit StatusText(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

    // A word-wrapped QLabel normally suggests a narrower, multi-line size, so the width is
    // measured from the unwrapped text instead. With text 120 pixels wide and no margins the hint
    // is 121 wide, and the height is whatever that width needs. The extra pixel is slack so that
    // text which just fits is not wrapped.
    QSize sizeHint() const override {
        const QMargins margins = contentsMargins();
        const int width = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 1;
        return {width, heightForWidth(width)};
    }
};

}  // namespace

StudioAudioLibraryView::StudioAudioLibraryView(playback::MixerController& controller,
                                               AudioLibraryStore& store,
                                               std::unique_ptr<AudioPreviewPlayer> preview, QWidget* parent)
    : StudioTabScreen(parent),
      controller_(controller),
      store_(store),
      preview_(preview ? std::move(preview) : std::make_unique<AudioPreviewPlayer>(0.05)) {
    // The connections below dereference the buttons and refresh() writes to the labels, so the
    // widgets have to exist first.
    buildLayout();

    // These five signals share one slot because refresh() recomputes the whole screen from the
    // store. The order in which the store emits them therefore doesn't matter.
    connect(&store_, &AudioLibraryStore::rowsChanged, this, &StudioAudioLibraryView::refresh);
    connect(&store_, &AudioLibraryStore::pageChanged, this, &StudioAudioLibraryView::refresh);
    connect(&store_, &AudioLibraryStore::totalChanged, this, &StudioAudioLibraryView::refresh);
    connect(&store_, &AudioLibraryStore::isLoadingChanged, this, &StudioAudioLibraryView::refresh);
    connect(&store_, &AudioLibraryStore::errorMessageChanged, this, &StudioAudioLibraryView::refresh);
    // A change of the playing asset touches nothing but the cards' playing flag, so it skips the
    // full refresh.
    connect(preview_.get(), &AudioPreviewPlayer::playingAssetIDChanged, this,
            &StudioAudioLibraryView::refreshPlaying);
    // The inferred contexts follow the session's tempo, key and metre.
    connect(&controller_, &playback::MixerController::sessionChanged, this,
            &StudioAudioLibraryView::refreshLoadContexts);

    // Retry asks for the page the store is on, so a failure on page 3 does not send the user back
    // to page 1.
    connect(retry_, &QAbstractButton::clicked, this, [this] { store_.loadPage(store_.page()); });
    // The button's enabled state dates from the last refresh(), so the store is asked again at the
    // moment of the click. From page 3 this requests page 2.
    connect(previous_, &QAbstractButton::clicked, this, [this] {
        if (store_.canLoadPreviousPage())
            store_.loadPage(store_.page() - 1);
    });
    connect(next_, &QAbstractButton::clicked, this, [this] {
        if (store_.canLoadNextPage())
            store_.loadPage(store_.page() + 1);
    });
    refresh();
}

// During destruction this call resolves to this class's own deactivated(). The player and the
// cards are still alive here, because members and child widgets go after the body has run. A
// screen that was already left skips it, so the store is not suspended a second time.
StudioAudioLibraryView::~StudioAudioLibraryView() {
    // The store outlives the screen: work started for a screen that is gone is abandoned.
    if (active_)
        deactivated();
}

void StudioAudioLibraryView::buildLayout() {
    QWidget* content = this->content();
    QVBoxLayout* column = this->column();

    description_ = new QLabel(kDescription, content);
    description_->setFont(kit::studioFont(kit::StudioFace::regular, 13));
    description_->setWordWrap(true);
    column->addWidget(description_);

    statusLine_ = new QWidget(content);
    auto* status = new QHBoxLayout(statusLine_);
    status->setContentsMargins(0, 8, 0, 8);
    status->setSpacing(12);
    statusText_ = new StatusText(statusLine_);
    statusText_->setFont(kit::studioFont(kit::StudioFace::regular, 13));
    statusText_->setWordWrap(true);
    retry_ = new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Retry"), statusLine_);
    statusSpinner_ = new kit::ActivityIndicator(16, statusLine_);
    // Zero stretch on the three widgets and a trailing stretch keep them packed to the left.
    // Hidden ones take up no room in the line.
    status->addWidget(statusText_, 0, Qt::AlignVCenter);
    status->addWidget(retry_, 0, Qt::AlignVCenter);
    status->addWidget(statusSpinner_, 0, Qt::AlignVCenter);
    status->addStretch(1);
    column->addWidget(statusLine_);

    list_ = new QWidget(content);
    auto* list = new QVBoxLayout(list_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(14);
    // The cards get a layout of their own above the pager, so a card's index in the store's rows
    // is also its index in this layout.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(14);
    list->addLayout(rowsLayout_);
    auto* pager = new QHBoxLayout;
    pager->setContentsMargins(0, 4, 0, 0);
    pager->setSpacing(12);
    rangeLabel_ = new QLabel(list_);
    rangeLabel_->setFont(kit::monospacedFont(10, QFont::Medium));
    previous_ = new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Previous"), list_);
    next_ = new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Next"), list_);
    pager->addWidget(rangeLabel_, 0, Qt::AlignVCenter);
    pager->addStretch(1);
    pager->addWidget(previous_, 0, Qt::AlignVCenter);
    pager->addWidget(next_, 0, Qt::AlignVCenter);
    list->addLayout(pager);
    column->addWidget(list_);

    kit::followColorScheme(this, [this](platform::ColorScheme scheme) {
        for (QLabel* label : {description_, statusText_, rangeLabel_})
            setLabelColor(label, StudioPalette::secondaryText, scheme);
    });
}

// There are three cases: never listed, listed without a page having been applied, and listed. The
// flag is set before page 1 is requested, so coming back before the answer arrives takes the
// second branch rather than the first.
void StudioAudioLibraryView::activated() {
    active_ = true;
    controller_.stopPlayback();
    if (!store_.hasLoaded()) {
        store_.setHasLoaded(true);
        store_.loadPage(1);
    } else if (!store_.hasAppliedPage()) {
        // The first listing was abandoned by an earlier departure (or failed): an empty store is not an empty
        // library, so the store asks for page 1 again.
        store_.activated();
    } else {
        store_.enqueueMissingDownloads();
    }
}

void StudioAudioLibraryView::deactivated() {
    active_ = false;
    preview_->stop();
    store_.suspendActivity();
}

// The checks run from cheapest to most lasting. The context is worked out before a file is copied,
// so a row without one leaves nothing on disk to clean up.
void StudioAudioLibraryView::loadRow(const AudioLibraryRow& row, model::TrackID track) {
    const std::optional<model::MusicContext> context =
        velmo::library::libraryLoadContext(row.asset, controller_.session());
    if (!context)
        return;
    const std::optional<QUrl> copy = store_.copyCachedAssetToTemporaryFile(row.asset.assetID);
    if (!copy)
        return;
    // The preview is stopped once a copy exists. A load that ends earlier, for want of a context
    // or a cached file, leaves the preview playing.
    preview_->stop();
    const model::Clip clip = velmo::library::libraryClip(row.asset, *copy, *context);
    // On refusal the function returns before the prompt update, so the track keeps the prompt it
    // had.
    if (!controller_.useLibraryClip(clip, track)) {
        // Refused: the copy is still ours. The controller may have deleted it already.
        QFile::remove(copy->toLocalFile());
        return;
    }
    // The card describes the clip it holds: the asset's own prompt, or none, never the one typed for the
    // clip it replaces.
    const QString prompt = row.asset.prompt.value_or(QString());
    // The lambda holds prompt by reference, so it relies on updateTrack running it before this
    // function returns.
    controller_.updateTrack(track, [&prompt](model::TrackState& state) { state.prompt = prompt; });
}

QList<StudioLibraryRow*> StudioAudioLibraryView::rowViews() const {
    return rowViews_;
}

// Exactly one of the status line and the list is visible. An error wins over everything, even over
// rows already held. Loading takes the status line while there are no rows, so moving from page 1
// to page 2 with rows still in the store keeps the list on screen.
void StudioAudioLibraryView::refresh() {
    const std::optional<QString>& error = store_.errorMessage();
    const bool loadingFirst = store_.isLoading() && store_.rows().isEmpty();
    const bool showsList = !error && !loadingFirst && !store_.showsEmptyState();

    statusLine_->setVisible(!showsList);
    retry_->setVisible(error.has_value());
    statusSpinner_->setVisible(!error && loadingFirst);
    if (error)
        statusText_->setText(*error);
    else if (loadingFirst)
        statusText_->setText(kLoadingText);
    else
        statusText_->setText(kEmptyText);

    list_->setVisible(showsList);
    rangeLabel_->setText(store_.rangeLabel());
    previous_->setEnabled(store_.canLoadPreviousPage());
    next_->setEnabled(store_.canLoadNextPage());
    // The cards are brought up to date even while the list is hidden, so they already match the
    // store when it is shown again.
    refreshRows();
}

// The result points into the store's own list, so use it at once and don't keep it across a change
// of rows. It is null when the asset is not among the current rows, for example after a page
// change.
const AudioLibraryRow* StudioAudioLibraryView::storeRow(const QString& assetID) const {
    for (const AudioLibraryRow& row : store_.rows()) {
        if (row.id() == assetID)
            return &row;
    }
    return nullptr;
}

StudioLibraryRow* StudioAudioLibraryView::makeRowView(const QString& assetID) {
    auto* view = new StudioLibraryRow(controller_, preview_->progress(), list_);
    // Actions find the row by its asset when they happen, so they always act on the store's current entry.
    connect(view, &StudioLibraryRow::previewToggled, this, [this, assetID] {
        const AudioLibraryRow* row = storeRow(assetID);
        // A row whose file is not cached has no URL to play, so the request is dropped.
        if (row && row->localURL)
            preview_->togglePreview(assetID, *row->localURL);
    });
    connect(view, &StudioLibraryRow::starToggled, this, [this, assetID] { store_.toggleStar(assetID); });
    connect(view, &StudioLibraryRow::retryRequested, this,
            [this, assetID] { store_.retryDownload(assetID); });
    connect(view, &StudioLibraryRow::loadRequested, this, [this, assetID](model::TrackID track) {
        if (const AudioLibraryRow* row = storeRow(assetID))
            loadRow(*row, track);
    });
    return view;
}

// Matches the store's rows to existing cards by asset id. Going from A, B, C to B, C, D reuses the
// cards of B and C, creates one for D and deletes A's.
void StudioAudioLibraryView::refreshRows() {
    const QList<AudioLibraryRow>& rows = store_.rows();
    QHash<QString, StudioLibraryRow*> existing;
    for (StudioLibraryRow* view : rowViews_)
        existing.insert(view->row().id(), view);

    // Cards are kept per asset, so a card whose row merely changed keeps its waveform and popover.
    QList<StudioLibraryRow*> ordered;
    for (const AudioLibraryRow& row : rows) {
        // take() removes the card from the hash, so what is left after the loop are cards whose
        // asset is no longer listed.
        StudioLibraryRow* view = existing.take(row.id());
        if (!view)
            view = makeRowView(row.id());
        view->setRow(row);
        ordered.append(view);
    }
    for (StudioLibraryRow* gone : std::as_const(existing))
        delete gone;
    // Every card is taken out before any is put back, so each insert index equals the card's final
    // position whatever the previous order was.
    for (StudioLibraryRow* view : ordered)
        rowsLayout_->removeWidget(view);
    for (qsizetype index = 0; index < ordered.size(); ++index)
        rowsLayout_->insertWidget(static_cast<int>(index), ordered[index]);
    // The new list must be in place before the two calls below. They walk rowViews_, and the old
    // list may still point at cards deleted above.
    rowViews_ = ordered;
    refreshPlaying();
    refreshLoadContexts();
}

// With nothing playing the optional is empty, so every card is told false. setPlaying() ignores an
// unchanged value, so usually just the card that stopped and the one that started do any work.
void StudioAudioLibraryView::refreshPlaying() {
    const std::optional<QString>& playing = preview_->playingAssetID();
    for (StudioLibraryRow* view : rowViews_)
        view->setPlaying(playing && *playing == view->row().id());
}

// The context is worked out per card, because it depends on the asset as well as on the session.
void StudioAudioLibraryView::refreshLoadContexts() {
    const model::MixerSession& session = controller_.session();
    for (StudioLibraryRow* view : rowViews_)
        view->setLoadContext(velmo::library::libraryLoadContext(view->row().asset, session));
}

}  // namespace velmo::views::library
