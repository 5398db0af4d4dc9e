#pragma once

// The collapsible effects section of a channel card, collapsed at first. Its header reads "EFFECTS", or
// "EFFECTS · BYPASSED" while the track's effects are bypassed. Open, it shows a "Bypass all" toggle, a
// divider and one row per effect of the track (in the controller's order): a toggle named by the effect's
// kind and a slider over 0…1. A row's slider edits the effect's mix, except on the low-pass row, whose mix
// the engine does not use: there it edits the cutoff (`first`). Every reported slider value and every toggle
// goes to the controller at once as one updateEffect with the row's other fields as shown. While bypassed
// the rows stay showing each effect's own values, drawn at 40 % and inert.
//
// Thread: GUI.

#include "model/ChannelEffect.h"
#include "model/SessionEnums.h"

#include <QAbstractButton>
#include <QMap>
#include <QWidget>

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::kit {
class StudioFlatSlider;
}

class QLabel;

namespace velmo::views::studio {

class StudioToggle;

class StudioEffectsPanel final : public QWidget {
    Q_OBJECT

public:
    StudioEffectsPanel(model::TrackID track, playback::MixerController& controller,
                       QWidget* parent = nullptr);

    bool isExpanded() const;
    // The disclosure header: clicking it opens and closes the section.
    QAbstractButton* header() const { return header_; }
    StudioToggle* bypassToggle() const { return bypass_; }
    // The rows' container (disabled while bypassed).
    QWidget* rows() const { return rows_; }
    // The opacity the rows are drawn at: 0.4 while bypassed.
    qreal rowsOpacity() const;
    StudioToggle* effectToggle(model::EffectKind kind) const;
    kit::StudioFlatSlider* effectSlider(model::EffectKind kind) const;

    // The value a row's slider shows and edits.
    static double sliderValue(const model::ChannelEffect& effect);
    static model::ChannelEffect withSliderValue(model::ChannelEffect effect, double value);

private:
    struct Row {
        StudioToggle* toggle;
        kit::StudioFlatSlider* slider;
    };

    void refresh();
    void rebuildRows(const QVector<model::ChannelEffect>& effects);
    model::ChannelEffect shownEffect(model::EffectKind kind) const;

    model::TrackID track_;
    playback::MixerController& controller_;
    QAbstractButton* header_;
    QWidget* content_;
    StudioToggle* bypass_;
    QWidget* rows_;
    QWidget* veil_;
    QMap<model::EffectKind, Row> rowWidgets_;
    QList<model::EffectKind> rowKinds_;
    QVector<model::ChannelEffect> shown_;
};

}  // namespace velmo::views::studio
