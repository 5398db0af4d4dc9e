// The render screen.

#include "views/render/StudioRenderView.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/render/RenderChangeKey.h"
#include "views/render/StudioStemRow.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace velmo::views::render {
namespace {

using kit::StudioButton;
using kit::StudioPalette;

// Connects the session, the render store and the four track rows. Session, effect and bypass
// signals reach followSession(), which refreshes the rows and, while the tab is shown, compares
// change keys before scheduling a sync. The store's own output signal goes to refreshRows() alone,
// so render progress never schedules another sync. Clicks travel the other way, from the buttons
// straight into the store.
const QString kExplanation = QStringLiteral(
    "Render each track to a stem, then drag it into your DAW. Every stem is the current session length, "
    "bar-aligned, with gain and effects baked in.");

// The header reads as one line of text: the explanation's first line stands on the same baseline as the
// button's title, which the button centres in its height.
void alignFirstBaselines(QLabel* text, QWidget* button) {
    const QFontMetricsF textMetrics(text->font());
    const QFontMetricsF buttonMetrics(button->font());
    // With a button 30 px high and a font of height 16 and ascent 12, the title's baseline lies at
    // (30 - 16) / 2 + 12 = 19. A text ascent of 13 then needs a top margin of 6.
    const qreal buttonBaseline =
        (button->sizeHint().height() - buttonMetrics.height()) / 2 + buttonMetrics.ascent();
    const int offset = qRound(buttonBaseline - textMetrics.ascent());
    // Text whose ascent already reaches below the button's baseline stays at the top instead of
    // getting a negative margin.
    text->setContentsMargins(0, std::max(offset, 0), 0, 0);
}

}  // namespace

StudioRenderView::StudioRenderView(playback::MixerController& controller, velmo::render::RenderStore& store,
                                   QWidget* parent)
    : StudioTabScreen(parent), controller_(controller), store_(store) {
    // Comes first because the connections use renderAll_ and refreshRows() walks rows_, both
    // filled in here.
    buildLayout();
    connect(renderAll_, &QAbstractButton::clicked, this, [this] { store_.renderAll(); });
    connect(&store_, &velmo::render::RenderStore::outputsChanged, this, &StudioRenderView::refreshRows);
    connect(&controller_, &playback::MixerController::sessionChanged, this, &StudioRenderView::followSession);
    connect(&controller_, &playback::MixerController::effectsChanged, this, &StudioRenderView::followSession);
    connect(&controller_, &playback::MixerController::bypassedTracksChanged, this,
            &StudioRenderView::followSession);
    refreshRows();
}

StudioRenderView::~StudioRenderView() {
    // The store outlives the screen: work started for a screen that is gone is abandoned.
    if (active_)
        deactivated();
}

void StudioRenderView::buildLayout() {
    QWidget* content = this->content();
    QVBoxLayout* column = this->column();

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    explanation_ = new QLabel(kExplanation, content);
    explanation_->setFont(kit::studioFont(kit::StudioFace::regular, 13));
    explanation_->setWordWrap(true);
    renderAll_ = new StudioButton(StudioButton::Kind::primary, QStringLiteral("Render all"), content);
    header->addWidget(explanation_, 1, Qt::AlignTop);
    header->addWidget(renderAll_, 0, Qt::AlignTop);
    column->addLayout(header);
    // Reads both fonts and the button's size hint once, so it has to follow setFont() and be
    // repeated if either font changes later.
    alignFirstBaselines(explanation_, renderAll_);

    for (const model::TrackID track : model::allCases<model::TrackID>()) {
        auto* row = new StudioStemRow(track, content);
        connect(row, &StudioStemRow::renderRequested, this, [this, track] { store_.requestRender(track); });
        // The track's enum value is the array index, here and in row(), so the values must stay
        // within 0 to 3.
        rows_[static_cast<std::size_t>(track)] = row;
        column->addWidget(row);
    }

    kit::followColorScheme(this, [this](platform::ColorScheme scheme) {
        library::setLabelColor(explanation_, StudioPalette::secondaryText, scheme);
    });
}

StudioStemRow* StudioRenderView::row(model::TrackID track) const {
    return rows_[static_cast<std::size_t>(track)];
}

void StudioRenderView::activated() {
    // Set before playback stops: should stopping send a session signal, followSession() may
    // already schedule a sync, which the cancel below then drops.
    active_ = true;
    controller_.stopPlayback();
    const model::MixerSession& session = controller_.session();
    const model::TrackEffectTable effects = controller_.effectsByTrack();
    // The sync below supersedes whatever was waiting.
    store_.cancelPendingSync();
    store_.syncRenders(session, effects);
    // Remembers what was just synced, so a later signal that leaves the key unchanged schedules
    // nothing.
    changeKey_ = renderChangeKey(session, effects);
}

void StudioRenderView::deactivated() {
    // Cleared before cancelling, so a session signal that arrives from here on refreshes the rows
    // without scheduling new work.
    active_ = false;
    store_.cancelAll();
}

void StudioRenderView::followSession() {
    // Runs even while the tab is hidden, because activated() does not refresh the rows itself.
    refreshRows();
    if (!active_)
        return;
    const model::MixerSession& session = controller_.session();
    const model::TrackEffectTable effects = controller_.effectsByTrack();
    QString key = renderChangeKey(session, effects);
    if (key == changeKey_)
        return;
    // Stored only while the tab is shown; changes made while it is hidden are picked up by
    // activated(), which computes the key afresh.
    changeKey_ = std::move(key);
    store_.scheduleSync(session, effects);
}

void StudioRenderView::refreshRows() {
    const model::MixerSession& session = controller_.session();
    for (StudioStemRow* row : rows_) {
        const auto state = session.tracks.constFind(row->track());
        const std::optional<model::Clip> clip =
            state != session.tracks.cend() ? state->clip : std::optional<model::Clip>();
        // A track the store has no output for shows an empty one.
        row->setState(clip, store_.outputs().value(row->track()));
    }
    // Asked again on each refresh, since both session changes and store outputs lead here.
    renderAll_->setEnabled(store_.canRenderAll());
}

}  // namespace velmo::views::render
