#pragma once

// The words a library card shows about its asset: a title after the operation that made it, and the details
// line (model, duration, size, date).
//
// Thread: any (pure functions of their arguments).

#include "gateway/RemoteAsset.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace velmo::views::library {

// "Stem generation", "Transform", "Variation", "Extension" for the gateway's operation names; any other name
// unchanged (the comparison is exact).
QString operationDisplayName(const QString& operationType);

// The model's name as users know it; "—" without one, an unknown model's string unchanged.
QString modelDisplayName(const std::optional<QString>& model);

// The locale's abbreviated date ("Jan 5, 2025", "5. Jan. 2025", "5 janv. 2025"): Qt offers only a short
// (numeric) and a long style, so this is the long style without the weekday and with abbreviated month names.
QString abbreviatedDate(const QDate& date, const QLocale& locale);

// Model, duration ("12.50s", left out when unknown), size and creation date (abbreviated) and time (short)
// in `locale` and the local time zone, joined by " · ".
QString libraryDetailsLine(const gateway::RemoteAsset& asset, const QLocale& locale = QLocale());

}  // namespace velmo::views::library
