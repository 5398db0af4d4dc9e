#pragma once

// The Settings tab: preferences of this computer, kept in the user's defaults rather than in the studio
// account, and the application's version line. Its one preference, "Experimental features", is stored under
// "experimentalFeaturesEnabled" (false while absent) the moment the switch flips, and the switch follows the
// stored value when anything else changes it. Nothing else reads the key yet, and the caption says so.
//
// Thread: GUI.

#include <QScrollArea>

class QLabel;

namespace velmo::platform {
class UserDefaults;
}

namespace velmo::shell {

class SettingsToggleRow;

class StudioSettingsView final : public QScrollArea {
    Q_OBJECT

public:
    static constexpr auto kExperimentalFeaturesKey = "experimentalFeaturesEnabled";

    // `defaults` must outlive the view; the application's own by default.
    explicit StudioSettingsView(QWidget* parent = nullptr);
    StudioSettingsView(platform::UserDefaults& defaults, QWidget* parent = nullptr);

    bool experimentalFeaturesEnabled() const;

    QLabel* introduction() const { return introduction_; }
    SettingsToggleRow* experimentalFeaturesRow() const { return experimental_; }
    QLabel* versionLine() const { return version_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshVersion();

    platform::UserDefaults& defaults_;
    QLabel* introduction_;
    SettingsToggleRow* experimental_;
    QLabel* version_;
};

}  // namespace velmo::shell
