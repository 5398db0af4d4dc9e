// The settings screen's layout and its binding to the user defaults.

#include "shell/StudioSettingsView.h"

#include "platform/UserDefaults.h"
#include "shell/AppVersion.h"
#include "shell/SettingsToggleRow.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/ScrollToFocus.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioScrollBars.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velmo::shell {

using views::kit::StudioPalette;

// Binds the screen to the application's shared defaults; the other constructor does all the work
// and takes whichever store it is given.
StudioSettingsView::StudioSettingsView(QWidget* parent)
    : StudioSettingsView(platform::UserDefaults::standard(), parent) {}

StudioSettingsView::StudioSettingsView(platform::UserDefaults& defaults, QWidget* parent)
    : QScrollArea(parent), defaults_(defaults) {
    views::kit::scrollToFocus(this);
    auto* content = new QWidget;
    introduction_ = new QLabel(
        QStringLiteral(
            "Preferences for this computer. They persist across sessions and aren't tied to your account."),
        content);
    introduction_->setFont(views::kit::studioFont(views::kit::StudioFace::regular, 13));
    introduction_->setWordWrap(true);
    experimental_ = new SettingsToggleRow(
        QStringLiteral("Experimental features"),
        QStringLiteral("Turns on unreleased, in-progress features. Nothing uses this yet."), content);
    version_ = new QLabel(content);
    version_->setFont(views::kit::monospacedFont(11, QFont::Medium));

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(introduction_);
    column->addWidget(experimental_);
    // The spacer is 24 - 14 = 10 px; with the column's own 14 px it keeps at least 24 px between
    // the row and the version line. The stretch takes the height left over, so the version line
    // sits at the bottom.
    column->addSpacing(24 - column->spacing());
    column->addStretch(1);
    column->addWidget(version_);

    // The scroll area takes ownership of the content here, which had no parent until now and must
    // already have its layout.
    setWidget(content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    views::kit::useStudioScrollBars(this);
    // setWidget() turns the content's background fill on, so this has to come after it. With the
    // content clear, the viewport's colour shows through.
    content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(true);

    // Set before toggled() is connected, so loading the stored value cannot write it back, and an
    // absent key stays absent.
    experimental_->setOn(experimentalFeaturesEnabled());
    connect(experimental_, &SettingsToggleRow::toggled, this,
            [this](bool on) { defaults_.setValue(QString::fromLatin1(kExperimentalFeaturesKey), on); });
    // Reads the store again instead of trusting the switch, so a key that has been removed turns
    // the switch off. Changes to other keys are ignored.
    connect(&defaults_, &platform::UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(kExperimentalFeaturesKey))
            experimental_->setOn(experimentalFeaturesEnabled());
    });
    refreshVersion();

    views::kit::followColorScheme(this, [this](platform::ColorScheme scheme) {
        // Starts from the viewport's present palette and replaces one role, which leaves its other
        // colours as they were.
        auto palette = viewport()->palette();
        palette.setColor(QPalette::Window, StudioPalette::background.resolve(scheme));
        viewport()->setPalette(palette);
        for (auto* label : {introduction_, version_}) {
            auto text = label->palette();
            text.setColor(QPalette::WindowText, StudioPalette::secondaryInk.resolve(scheme));
            label->setPalette(text);
        }
    });
}

// Answers from the store, not from the switch, so callers get the persisted value.
bool StudioSettingsView::experimentalFeaturesEnabled() const {
    return defaults_.boolValue(QString::fromLatin1(kExperimentalFeaturesKey), false);
}

void StudioSettingsView::refreshVersion() {
    // The bundle settings are read each time the screen is shown, so the line never shows a stale build.
    version_->setText(QStringLiteral("Korvandel ") + appVersion());
    version_->setAccessibleName(QStringLiteral("App version ") + appVersion());
}

void StudioSettingsView::showEvent(QShowEvent* event) {
    refreshVersion();
    QScrollArea::showEvent(event);
}

}  // namespace velmo::shell
