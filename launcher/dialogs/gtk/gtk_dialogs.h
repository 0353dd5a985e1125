#pragma once

#include "launcher/dialogs/alert.h"
#include "launcher/dialogs/dialog_program.h"

// The alert and the open panel as GTK 4 dialogs. Each runs modally: it
// returns once the person has answered. GTK must have been initialised.

namespace dialogs {

/// Shows `alert`; its buttons answer 1000, 1001, ...; closing it answers kModalResponseAbort.
platform::dialog_program::Reply runAlert(const platform::Alert& alert);
/// Shows `panel`; a confirmed choice answers kModalResponseOK with the chosen path.
platform::dialog_program::Reply runOpenPanel(const platform::OpenPanel& panel);

}  // namespace dialogs
