#pragma once

// In-process notification names of the session model.

#include <QString>

namespace velmo::model {

// "korvandel.generationSucceeded": posted without an object after a generated, transformed or section-edited
// clip reaches the audio host and after a stream of variations ends; the credit balance refreshes on it.
const QString& generationSucceededNotification();

// Thread: the GUI thread. Posts that notification on the application's events object.
void postGenerationSucceeded();

}  // namespace velmo::model
