#pragma once

// Whether telemetry starts, and under which environment name. Pure functions of the bundle setting and the
// store receipt, so the rules can be checked without starting anything.

#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmo::telemetry {

// The client token to start telemetry with: the setting's text exactly as stored (not trimmed: a token of
// blanks is used as it is). None, and telemetry stays off, when the setting is absent, not text, empty, or an
// unexpanded build-setting reference (beginning with "$(").
std::optional<QString> telemetryClientToken(const std::optional<QJsonValue>& setting);

// "dev" when the store receipt's file is named exactly "sandboxReceipt"; "prod" otherwise, also without one.
QString telemetryEnvironmentName(const std::optional<QString>& storeReceiptPath);

}  // namespace velmo::telemetry
