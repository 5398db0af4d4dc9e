#pragma once

// Picks a track's instrument label, or none, from the fixed list of instrument names (see SearchMenu for how
// it looks and behaves). The search keeps, in list order, the names containing the query (trimmed, any letter
// case); "None" stays on top; Return chooses the first match and never "None".
//
// Thread: GUI.

#include "views/kit/SearchMenu.h"

namespace velmo::views::track {

class TrackInstrumentMenu : public kit::SearchMenu {
    Q_OBJECT

public:
    explicit TrackInstrumentMenu(QWidget* parent = nullptr);

    // The 20 instrument names in menu order.
    static const QStringList& instrumentOptions();
    static QStringList filteredInstruments(const QString& query);

    // The label the owner holds now; none shows "Instrument".
    void setInstrument(const std::optional<QString>& instrument);
    std::optional<QString> instrument() const { return instrument_; }

signals:
    // The user chose a label (none for "None"); sent even when it equals the current one.
    void instrumentChosen(const std::optional<QString>& instrument);

protected:
    QString triggerText() const override;
    kit::MenuListing listing(const QString& query) const override;
    std::optional<std::optional<QString>> submitted(const QString& query) const override;
    void report(const std::optional<QString>& value) override;

private:
    std::optional<QString> instrument_;
};

}  // namespace velmo::views::track
