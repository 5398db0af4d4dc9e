// The tempo row, harmony pickers and tempo notes of the standard presentation.

#include "views/standard/MixerGlobalControls.h"

#include "playback/MixerController.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/track/GenreMenu.h"
#include "views/track/HarmonyChoices.h"
#include "views/track/LinkSyncIndicator.h"
#include "views/track/PlatformColors.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace velmo::views::standard {

namespace {

// Shows the session's tempo and, if asked for, the genre, key and scale pickers, and lets the user
// set the tempo while it is free to change. Slider movements go through applyTempo(), which passes
// them on only if Link is not connected and no clip is loaded. refresh() then sets every control
// from the session and the Link state; it also runs on the controller's signals for either. The
// two limits serve both as the slider's range and as the bounds for the warning.
constexpr int kMinimumBPM = 40;
constexpr int kMaximumBPM = 240;

void useSecondaryStyle(QLabel* label) {
    label->setForegroundRole(QPalette::PlaceholderText);
}

}  // namespace

MixerGlobalControls::MixerGlobalControls(playback::MixerController& controller,
                                         bool showsGlobalHarmonyControls, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      link_(new track::LinkSyncIndicator(controller.playbackPresentation(), this)),
      tempo_(new QLabel(this)),
      slider_(new QSlider(Qt::Horizontal, this)),
      lock_(new QLabel(this)),
      note_(new QLabel(this)),
      warning_(new QLabel(
          QStringLiteral("Generation is available from 40–240 BPM. Link playback remains synchronized."),
          this)) {
    slider_->setRange(kMinimumBPM, kMaximumBPM);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setMinimumWidth(160);
    useSecondaryStyle(lock_);
    useSecondaryStyle(note_);
    auto caption = note_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    note_->setFont(caption);
    warning_->setFont(caption);
    warning_->setWordWrap(true);
    // The label has a palette colour of its own, so it must be set again for each colour scheme.
    kit::followColorScheme(warning_, [this](kit::ColorScheme scheme) {
        auto palette = warning_->palette();
        palette.setColor(QPalette::WindowText, track::PlatformColors::orange.resolve(scheme));
        warning_->setPalette(palette);
    });

    auto* row = new QHBoxLayout;
    row->addWidget(tempo_);
    row->addWidget(slider_);
    row->addWidget(lock_);
    // Without these controls genre_, key_ and scale_ stay null, and refresh() tests genre_ on
    // behalf of all three.
    if (showsGlobalHarmonyControls) {
        genre_ = new track::GenreMenu(this);
        key_ = new QComboBox(this);
        key_->setAccessibleName(QStringLiteral("Key"));
        key_->addItems(track::keyOptions());
        scale_ = new QComboBox(this);
        scale_->setAccessibleName(QStringLiteral("Scale"));
        scale_->addItems(track::scaleOptions());
        row->addWidget(genre_);
        row->addWidget(new QLabel(QStringLiteral("Key"), this));
        row->addWidget(key_);
        row->addWidget(new QLabel(QStringLiteral("Scale"), this));
        row->addWidget(scale_);
        // activated is emitted for a user's choice only, so refresh() can call setCurrentIndex()
        // on the pickers without counting as one.
        track::bindHarmonyChoices(controller_, this, genre_, key_, scale_, &QComboBox::activated);
    }
    row->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(link_);
    column->addLayout(row);
    column->addWidget(note_);
    column->addWidget(warning_);

    connect(slider_, &QSlider::valueChanged, this, &MixerGlobalControls::applyTempo);
    connect(&controller_, &playback::MixerController::sessionChanged, this, &MixerGlobalControls::refresh);
    connect(&controller_, &playback::MixerController::linkConnectionStateChanged, this,
            &MixerGlobalControls::refresh);
    refresh();
}

// The conditions are checked again here, although refresh() hides the slider when they fail, so a
// movement that still arrives cannot change the tempo.
void MixerGlobalControls::applyTempo(int bpm) {
    if (!controller_.linkConnectionState().isConnected() && !controller_.hasAnyClip())
        controller_.setBPM(bpm);
    // A dropped change puts the slider back on the session's tempo.
    refresh();
}

void MixerGlobalControls::refresh() {
    const auto& session = controller_.session();
    const double bpm = session.music.bpm;
    // The label drops the fraction while the slider rounds to the nearest step: at 97.6 it reads
    // "BPM 97" and the slider stands at 98.
    tempo_->setText(QStringLiteral("BPM %1").arg(static_cast<qlonglong>(std::trunc(bpm))));

    link_->setState(controller_.linkConnectionState());
    const bool following = controller_.linkConnectionState().isConnected();
    // Following takes precedence: with Link connected and clips loaded, the row says "Following
    // Link", not "Locked". The slider and the lock label are never shown together.
    const bool locked = !following && controller_.hasAnyClip();
    slider_->setVisible(!following && !locked);
    lock_->setVisible(following || locked);
    lock_->setText(following ? QStringLiteral("Following Link") : QStringLiteral("Locked"));
    {
        // The slider limits values to its range, so a session at 300 BPM puts it at 240.
        // Unblocked, that would reach applyTempo() as if the user had chosen 240, and applyTempo()
        // calls refresh() again.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(static_cast<int>(std::lround(bpm)));
    }

    // With neither condition true the previous text remains, but the note is hidden below.
    if (following)
        note_->setText(QStringLiteral("BPM follows Ableton Link"));
    else if (locked)
        note_->setText(QStringLiteral("Tempo locks once a loop is loaded. Clear all tracks to change it."));
    note_->setVisible(following || locked);
    // Both limits are themselves allowed: 240 shows no warning, 240.5 does. The unrounded tempo is
    // compared, so a fraction beyond the limit counts.
    warning_->setVisible(bpm < kMinimumBPM || bpm > kMaximumBPM);

    if (genre_) {
        genre_->setGenre(session.genre);
        key_->setCurrentIndex(track::keyOption(session));
        scale_->setCurrentIndex(track::scaleOption(session));
    }
}

}  // namespace velmo::views::standard
