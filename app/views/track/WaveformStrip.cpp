// The waveform strip: its layers, its drags and its hover cursor.

#include "views/track/WaveformStrip.h"

#include "model/LoopRules.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/WaveformCanvas.h"
#include "views/track/PlatformColors.h"
#include "views/track/TrackPlayheadOverlay.h"
#include "waveform/WaveformLoader.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmo::views::track {

namespace {

// Shows a clip's waveform with a loop region and a section, both held as fractions of the width
// from 0 to 1. WaveformArea turns mouse events into dragChanged(), dragEnded() and hoverChanged();
// the strip works out the new range with LoopRegionEditor, then refreshes the caption and the
// backdrop that the overlay draws through paintArea(). The owner pushes state in through the
// setters and hears of drags through changed() and sectionChanged(). While dragTarget_ is set a
// drag is under way, and hover or a moved trim of the same clip does not interfere.
constexpr double kBackgroundRadius = 6;
constexpr double kRangeRadius = 4;
constexpr double kFrameWidth = 1.5;
constexpr double kHandleWidth = 3;
constexpr double kSectionFillOpacity = 0.28;
constexpr double kCaptionSize = 10;

// Seconds since the first call, from a timer that is started once. The zero point is arbitrary, so
// only the difference between two readings has a meaning.
double monotonicSeconds() {
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// The colours of one presentation in one scheme, already resolved, so that the painting functions
// need to know neither.
struct StripColors {
    QColor shade;
    QColor region;
    QColor section;
    QColor playhead;
    QColor envelope;
    QColor background;
    QColor caption;
};

// The envelope, caption and background are the same in both presentations; the overlay colours
// differ. The shades' alpha is the opacity times 255, rounded: 0.38 × 255 = 96.9 gives 97.
StripColors stripColors(bool studio, kit::ColorScheme scheme) {
    const bool dark = scheme == kit::ColorScheme::dark;
    StripColors colors;
    colors.envelope = PlatformColors::secondaryLabel.resolve(scheme);
    colors.caption = PlatformColors::secondaryLabel.resolve(scheme);
    colors.background = PlatformColors::quaternaryFill.resolve(scheme);
    if (studio) {
        colors.shade = QColor(0, 0, 0, dark ? 97 : 64);  // 0.38 and 0.25
        colors.region = kit::StudioPalette::accent.resolve(scheme);
        colors.section = kit::StudioPalette::primaryText.resolve(scheme);
        colors.playhead = kit::StudioPalette::primaryText.resolve(scheme);
    } else {
        colors.shade = QColor(0, 0, 0, 115);  // 0.45
        colors.region = PlatformColors::accent.resolve(scheme);
        colors.section = PlatformColors::primaryLabel.resolve(scheme);
        colors.playhead = QColor(255, 255, 255, 204);  // 0.8
    }
    return colors;
}

// A rounded rectangle stroked inside its bounds, as the region and section frames are drawn.
void strokeInside(QPainter& painter, const QRectF& bounds, QPen pen) {
    // A pen is centred on its path, so the path moves in by half the pen's width: for 1.5 px the
    // inset is 0.75, and the corner radius shrinks with it to 4 - 0.75 = 3.25.
    const double inset = pen.widthF() / 2;
    const QRectF inner = bounds.adjusted(inset, inset, -inset, -inset);
    // A range no wider than the stroke, such as an empty section, has no room for a frame.
    if (inner.width() <= 0 || inner.height() <= 0)
        return;
    QPainterPath path;
    path.addRoundedRect(inner, std::max(0.0, kRangeRadius - inset), std::max(0.0, kRangeRadius - inset));
    painter.strokePath(path, pen);
}

// Shades, the loop region's frame and handles, and the section, over the waveform.
void paintRange(QPainter& painter, QSizeF size, const model::Trim& trim,
                const std::optional<model::Trim>& shown, const StripColors& colors) {
    const double w = size.width();
    const double h = size.height();
    // With a width of 400 and a trim from 0.25 to 0.75, the shades cover 0 to 100 and 300 to 400.
    painter.fillRect(QRectF(0, 0, std::max(0.0, w * trim.start), h), colors.shade);
    painter.fillRect(QRectF(w * trim.end, 0, std::max(0.0, w * (1 - trim.end)), h), colors.shade);

    QPen frame(colors.region, kFrameWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    frame.setMiterLimit(10);
    strokeInside(painter, QRectF(w * trim.start, 0, std::max(0.0, w * (trim.end - trim.start)), h), frame);
    painter.fillRect(QRectF(w * trim.start, 0, kHandleWidth, h), colors.region);
    painter.fillRect(QRectF(w * trim.end, 0, kHandleWidth, h), colors.region);

    if (const auto section = shown) {
        const QRectF bounds(w * section->start, 0, std::max(0.0, w * (section->end - section->start)), h);
        QColor fill = colors.section;
        // Scales the colour's own alpha instead of replacing it, so a translucent colour stays
        // lighter in proportion.
        fill.setAlphaF(fill.alphaF() * kSectionFillOpacity);
        QPainterPath body;
        body.addRoundedRect(bounds, kRangeRadius, kRangeRadius);
        painter.fillPath(body, fill);
        QPen dashed(colors.section, kFrameWidth, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        dashed.setMiterLimit(10);
        // Qt measures dashes in pen widths: 4 on, 3 off.
        dashed.setDashPattern({4 / kFrameWidth, 3 / kFrameWidth});
        strokeInside(painter, bounds, dashed);
    }
}

}  // namespace

// The 54 px area under the caption: it takes the pointer (drags and hover) while there is a clip, and the
// playhead overlay over it draws it.
class WaveformArea : public QWidget {
public:
    explicit WaveformArea(WaveformStrip& strip) : QWidget(&strip), strip_(strip) {
        // Without tracking, Qt reports moves only while a button is held, and the hover cursor
        // would not follow the pointer.
        setMouseTracking(true);
        setFixedHeight(WaveformStrip::kWaveformHeight);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !strip_.clip_)
            return;
        pressed_ = true;
        press_ = event->position();
        last_ = press_;
        // A press counts as a drag of no distance, so the target is chosen and the cursor changes
        // before the pointer moves.
        strip_.dragChanged(press_, press_, width());
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (pressed_) {
            last_ = event->position();
            // The press point goes along with every move: the strip works from the whole distance
            // since the press, not from one move to the next.
            strip_.dragChanged(press_, last_, width());
            return;
        }
        strip_.hoverChanged(event->position().x(), width());
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !pressed_)
            return;
        pressed_ = false;
        // The region ends where the button comes up, even when no move reported that point.
        if (event->position() != last_)
            strip_.dragChanged(press_, event->position(), width());
        strip_.dragEnded();
    }

    void leaveEvent(QEvent*) override { strip_.hoverChanged(std::nullopt, width()); }

    // The playhead overlay covers the whole area and draws it.
    void resizeEvent(QResizeEvent*) override {
        for (auto* layer : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            layer->setGeometry(rect());
    }

public:
    // A drag interrupted by the clip going away ends without a report.
    void forgetPress() { pressed_ = false; }

private:
    WaveformStrip& strip_;
    bool pressed_ = false;
    // press_ and last_ mean something only while pressed_ is true.
    QPointF press_;
    QPointF last_;
};

// lastEngineCommit_ starts at minus infinity, so the first step of the first drag is reported at
// once, whatever the clock reads.
WaveformStrip::WaveformStrip(model::TrackID track, playback::MixerPlaybackPresentation& playback,
                             QWidget* parent)
    : QWidget(parent),
      track_(track),
      lastEngineCommit_(-std::numeric_limits<double>::infinity()),
      clock_(monotonicSeconds) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kCaptionSpacing);

    caption_ = new QLabel(this);
    caption_->setFont(kit::systemFont(kCaptionSize));
    caption_->setTextFormat(Qt::PlainText);
    caption_->hide();
    layout->addWidget(caption_);

    auto* area = new WaveformArea(*this);
    area_ = area;
    layout->addWidget(area_);

    playhead_ = new TrackPlayheadOverlay(track, playback, area_);
    // paintArea() is run by the overlay and not by a paint event of the strip, so a change to the
    // trim, the section or the colours has to be announced with backdropChanged().
    playhead_->setBackdrop([this](QPainter& painter) { paintArea(painter); });

    loader_ = new waveform::WaveformLoader(this);
    connect(loader_, &waveform::WaveformLoader::envelopeChanged, playhead_,
            &TrackPlayheadOverlay::backdropChanged);

    setAccessibleName(QStringLiteral("Empty waveform"));
    kit::followColorScheme(this, [this](kit::ColorScheme) { applyLook(); });
}

WaveformStrip::~WaveformStrip() = default;

const waveform::Envelope& WaveformStrip::envelope() const {
    return loader_->envelope();
}

// Another id, which includes going from or to no clip, takes over the trim and loads the file. The
// same id with a moved trim takes over the trim alone, and any other change just replaces the
// stored copy.
void WaveformStrip::setClip(const std::optional<model::Clip>& clip) {
    const std::optional<QUuid> previousID = clip_ ? std::optional(clip_->id) : std::nullopt;
    const std::optional<QUuid> newID = clip ? std::optional(clip->id) : std::nullopt;
    const bool trimMoved = clip_ && clip && clip_->trim != clip->trim;
    clip_ = clip;
    if (newID != previousID) {
        if (!clip_) {
            dragTarget_.reset();
            draggingSection_.reset();
            // Clearing dragTarget_ alone would not be enough: with the button still held, the next
            // move after a new clip arrives would begin a drag on it.
            static_cast<WaveformArea*>(area_)->forgetPress();
            setHoverCursor(std::nullopt);
        }
        writeTrim(clip_ ? clip_->trim : model::Trim{});
        loader_->load(clip_ ? clip_->fileURL : QUrl());
        setAccessibleName(clip_ ? QStringLiteral("Waveform trim") : QStringLiteral("Empty waveform"));
        applyLook();
    } else if (trimMoved && !dragTarget_) {
        // During a drag the pointer owns trim_. If the owner echoes a start of 0.20 while the
        // pointer is already at 0.25, taking it over would pull the edge back.
        writeTrim(clip_->trim);
    }
}

void WaveformStrip::showTrack(const model::TrackState& state, const model::MusicContext& sessionMusic) {
    // A clip's own context goes before the session's, since its length in bars and seconds depends
    // on it. It is set before the clip, so the caption that setClip() refreshes already uses the
    // right tempo.
    setContext(state.clip ? state.clip->context : sessionMusic);
    setClip(state.clip);
    setMode(state.selectionMode);
    setSection(state.section);
}

void WaveformStrip::setContext(const model::MusicContext& context) {
    context_ = context;
    refreshCaption();
}

void WaveformStrip::setStudio(bool studio) {
    studio_ = studio;
    applyLook();
}

// Outside a drag both modes show the same trim and section, so a change of mode needs no repaint.
// It decides how the next drag or hover is read.
void WaveformStrip::setMode(model::SelectionMode mode) {
    mode_ = mode;
}

void WaveformStrip::setSection(const std::optional<model::Trim>& section) {
    // showTrack() passes the section on each call; an unchanged one costs no repaint.
    if (section == section_)
        return;
    section_ = section;
    refreshCaption();
    playhead_->backdropChanged();
}

// The clock returns seconds, as dragChanged() compares its readings with kCommitIntervalSeconds.
void WaveformStrip::setClock(Clock clock) {
    clock_ = std::move(clock);
}

// While a section is dragged, the range under the pointer stands in for the committed one, in the
// caption as well as in the picture. A drag of the loop region leaves the committed section
// showing.
std::optional<model::Trim> WaveformStrip::shownSection() const {
    return dragTarget_ && mode_ == model::SelectionMode::section ? draggingSection_ : section_;
}

std::optional<QString> WaveformStrip::caption() const {
    return lengthCaption(clip_.has_value(), context_, trim_, shownSection());
}

// Works from its arguments alone. For 4 bars of 4 beats at 120 bpm and a trim from 0.25 to 0.75,
// the loop lasts 16 × 0.5 s × 0.5 = 4.00 s, or 2.00 bars. A section from 0.25 to 0.5 adds 0.25 × 4
// = 1 bar, because sections are measured against the whole clip and not against the trim.
std::optional<QString> WaveformStrip::lengthCaption(bool hasClip, const model::MusicContext& context,
                                                    const model::Trim& trim,
                                                    const std::optional<model::Trim>& section) {
    if (!hasClip)
        return std::nullopt;
    const double length = trim.end - trim.start;
    const double loopSeconds =
        static_cast<double>(context.bars * context.beatsPerBar) * (60.0 / context.bpm) * length;
    const double loopBars = length * static_cast<double>(context.bars);
    QString caption = QString::asprintf("%.2fs · %.2f bars", loopSeconds, loopBars);
    if (section) {
        const double sectionBars = (section->end - section->start) * static_cast<double>(context.bars);
        caption += QString::asprintf("  ·  section %.0f bar", sectionBars);
        if (sectionBars != 1.0)
            caption += QLatin1Char('s');
    }
    return caption;
}

// Runs for the press and for every move after it, and turns pixels into fractions of the width: on
// 400 px, a press at 100 with the pointer now at 140 gives a startLoc of 0.25, a loc of 0.35 and a
// shift of 0.1. A width of zero is turned away first, as it is the divisor.
void WaveformStrip::dragChanged(QPointF start, QPointF location, double width) {
    if (!clip_ || width <= 0)
        return;
    const double loc = std::clamp(location.x(), 0.0, width) / width;
    const double startLoc = std::clamp(start.x(), 0.0, width) / width;
    // The handle zone is a fixed distance on screen, so its fraction halves when the strip becomes
    // twice as wide.
    const double tolerance = LoopRegionEditor::kHandleZonePoints / width;
    // Unlike loc, the shift is not clamped: on a 400 px area, 100 px beyond the edge still count
    // as 0.25.
    const double shift = (location.x() - start.x()) / width;
    if (mode_ == model::SelectionMode::section) {
        sectionDragChanged(loc, startLoc, shift, tolerance);
        return;
    }
    if (!dragTarget_) {
        // The first step fixes both the target and the trim as it was at the press. Later steps
        // start again from that anchor, so errors do not add up and crossing another handle does
        // not switch the target.
        dragTarget_ = LoopRegionEditor::targetAt(startLoc, trim_, tolerance);
        dragAnchorTrim_ = trim_;
        setHoverCursor(*dragTarget_ == DragTarget::region ? HoverCursor::move : HoverCursor::resize);
    }
    writeTrim(LoopRegionEditor::dragLoopRegion(*dragTarget_, dragAnchorTrim_, loc, shift,
                                               LoopRegionEditor::sixteenthStep(context_)));
    const double now = clock_();
    // The picture follows every step, but changed() goes out at most once per interval. A step
    // held back is not lost, because dragEnded() reports the final trim.
    if (now - lastEngineCommit_ >= kCommitIntervalSeconds) {
        lastEngineCommit_ = now;
        emit changed(trim_);
    }
}

// The section's counterpart to the loop drag, with the trim passed along as its limits. It writes
// draggingSection_, leaves section_ as it is and emits nothing: the owner hears of the result
// once, from dragEnded().
void WaveformStrip::sectionDragChanged(double location, double startLocation, double shift,
                                       double tolerance) {
    if (!dragTarget_) {
        // Both ends are included, so a press exactly on an edge takes hold of the section instead
        // of starting a new one.
        if (section_ && section_->start <= startLocation && startLocation <= section_->end) {
            dragTarget_ = LoopRegionEditor::targetAt(startLocation, *section_, tolerance);
            dragAnchorTrim_ = *section_;
        } else {
            // A press outside the committed section starts a new one that grows from the press point.
            dragTarget_ = DragTarget::end;
            dragAnchorTrim_ = model::Trim{startLocation, startLocation};
        }
        setHoverCursor(*dragTarget_ == DragTarget::region ? HoverCursor::move : HoverCursor::resize);
    }
    const model::Trim moved = LoopRegionEditor::dragSection(*dragTarget_, dragAnchorTrim_, trim_, location,
                                                            shift, LoopRegionEditor::sixteenthStep(context_));
    // Fitted to the bars at every step and not just at the end, so the section drawn during the
    // drag is the one that will be reported.
    draggingSection_ = model::fitSectionToBars(context_.bars, context_.beatsPerBar, moved.start, moved.end,
                                               trim_.start, trim_.end, context_.bpm);
    refreshCaption();
    playhead_->backdropChanged();
}

void WaveformStrip::dragEnded() {
    if (!clip_)
        return;
    setHoverCursor(std::nullopt);
    if (mode_ == model::SelectionMode::loop) {
        // The final trim is reported however recent the last commit was. Noting the time makes a
        // drag that follows at once wait for the rest of the interval before its first report.
        lastEngineCommit_ = clock_();
        emit changed(trim_);
    } else {
        // Kept aside, because draggingSection_ is cleared before the signal goes out.
        const std::optional<model::Trim> section = draggingSection_;
        draggingSection_.reset();
        refreshCaption();
        playhead_->backdropChanged();
        emit sectionChanged(section);
    }
    dragTarget_.reset();
}

// An empty x means that the pointer left the area. During a drag the cursor chosen at its start
// stays, even when the pointer crosses another handle.
void WaveformStrip::hoverChanged(std::optional<double> x, double width) {
    if (!clip_ || dragTarget_)
        return;
    if (!x) {
        setHoverCursor(std::nullopt);
        return;
    }
    if (width <= 0)
        return;
    // The cursor speaks for the range that the mode edits. In section mode without a section there
    // is nothing to take hold of, and the normal cursor shows.
    std::optional<model::Trim> range = trim_;
    if (mode_ == model::SelectionMode::section)
        range = section_;
    if (!range) {
        setHoverCursor(std::nullopt);
        return;
    }
    const double position = std::clamp(*x, 0.0, width) / width;
    setHoverCursor(
        LoopRegionEditor::hoverCursorAt(position, *range, LoopRegionEditor::kHandleZonePoints / width));
}

void WaveformStrip::setHoverCursor(std::optional<HoverCursor> cursor) {
    if (cursor == hoverCursor_)
        return;
    // The area's own cursor: Qt shows it only while the pointer is over the area and takes it back on
    // leaving, so the strip never leaves a cursor behind.
    if (!cursor)
        area_->unsetCursor();
    else
        area_->setCursor(*cursor == HoverCursor::move ? Qt::OpenHandCursor : Qt::SizeHorCursor);
    hoverCursor_ = cursor;
}

// Changes to trim_ go through here, which keeps the caption, the picture and trimChanged() in
// step. An equal trim still refreshes both, since setClip() also comes here for a new clip with
// the same trim; the signal is sent for a real change alone.
void WaveformStrip::writeTrim(const model::Trim& trim) {
    const bool moved = trim != trim_;
    trim_ = trim;
    refreshCaption();
    playhead_->backdropChanged();
    if (moved)
        emit trimChanged(trim_);
}

// The playhead and the caption hold a colour of their own, so it is handed to them here. The other
// colours are resolved again in paintArea(), for which a new backdrop is enough.
void WaveformStrip::applyLook() {
    const auto scheme = kit::currentScheme();
    const auto colors = stripColors(studio_, scheme);
    playhead_->setColor(colors.playhead);
    QPalette palette = caption_->palette();
    palette.setColor(QPalette::WindowText, colors.caption);
    caption_->setPalette(palette);
    playhead_->backdropChanged();
}

// The text is computed from the clip, context, trim and section, so this has to run after they
// change. Without a clip the label is hidden and the layout gives it no room.
void WaveformStrip::refreshCaption() {
    const auto text = caption();
    caption_->setVisible(text.has_value());
    if (text)
        caption_->setText(*text);
}

// Paints from back to front: card, rounded background, envelope, then the range. The shades must
// come after the envelope, or the parts outside the loop would not be dimmed.
void WaveformStrip::paintArea(QPainter& painter) const {
    const auto scheme = kit::currentScheme();
    const auto colors = stripColors(studio_, scheme);
    const QRectF bounds(QPointF(0, 0), QSizeF(area_->size()));
    // Both presentations put the strip on a card: its fill shows around the rounded corners.
    painter.fillRect(bounds, kit::StudioPalette::card.resolve(scheme));
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(bounds, kBackgroundRadius, kBackgroundRadius);
    painter.fillPath(background, colors.background);
    kit::WaveformCanvas::paintWaveform(painter, bounds.size(), envelope(), colors.envelope,
                                       studio_ && !clip_);
    if (clip_)
        paintRange(painter, bounds.size(), trim_, shownSection(), colors);
}

}  // namespace velmo::views::track
