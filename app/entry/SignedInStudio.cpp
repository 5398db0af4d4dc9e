/*
 * Assembles the studio widget around one shared generation client, which the mixer controller, the
 * mixer view and the account bar hold in common. The transport synchronisation is handed on by
 * reference, so it has to outlive the mixer view. The account bar sits at the right of a row above
 * the mixer view, and the window colour follows the colour scheme.
 */
#include "entry/SignedInStudio.h"

#include "entry/AccountConfiguration.h"
#include "entry/ClerkGenerationTokenProvider.h"
#include "entry/GatewayConfiguration.h"
#include "gateway/GatewayGenerationClient.h"
#include "platform/AudioOutput.h"
#include "platform/UserDefaults.h"
#include "playback/LinkTransportSync.h"
#include "playback/MixerController.h"
#include "shell/StudioMixerView.h"
#include "views/account/AccountBar.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"
#include "views/standard/MixerView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velmo::entry {

namespace {

constexpr double kSampleRate = 44100;

}  // namespace

// The initialisers run in the order the members are declared, and the later ones use client_ and
// transportSync_, so reordering the declarations would pass on members not yet built.
SignedInStudio::SignedInStudio(auth::AuthClient* client, QWidget* parent)
    : QWidget(parent),
      client_(std::make_shared<gateway::GatewayGenerationClient>(
          resolveGenerationBaseURL(), std::make_shared<ClerkGenerationTokenProvider>(client))),
      transportSync_(
          std::make_unique<playback::LinkTransportSync>(platform::UserDefaults::standard(), initialTempo)),
      mixerView_(shell::makeStudioMixerView(
          playback::makeMixerController(client_, *transportSync_, platform::createAudioOutput(kSampleRate)),
          client_)),
      accountBar_(new views::account::AccountBar(client_, client, readAccountSettings())) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 16);
    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(accountBar_);
    column->addLayout(top);
    // The layout makes this widget the view's parent while mixerView_ still owns it; the
    // destructor's reset deletes it before QWidget would delete its children.
    column->addWidget(mixerView_.get(), 1);
    views::kit::followColorScheme(this, [this](platform::ColorScheme scheme) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, views::kit::StudioPalette::background.resolve(scheme));
        setPalette(palette);
        setAutoFillBackground(true);
    });
}

SignedInStudio::~SignedInStudio() {
    // Explicit for the reader: the mixer view, and with it the controller and its audio host, stop before the
    // transport they follow.
    mixerView_.reset();
    transportSync_.reset();
}

}  // namespace velmo::entry
