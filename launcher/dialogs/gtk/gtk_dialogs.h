#pragma once

#include "launcher/dialogs/alert.h"
#include "launcher/dialogs/dialog_program.h"

// The alert and the open panel as GTK 4 dialogs. Each runs modally: it
// returns once the person has answered. GTK must have been initialised.

namespace launcher::dialogs::gtk {

/// Shows `alert`; its buttons answer 1000, 1001, ...; closing it answers kModalResponseAbort.
launcher::dialogs::dialog_program::Reply runAlert(const launcher::dialogs::Alert& alert);
/// Shows `panel`; a confirmed choice answers kModalResponseOK with the chosen path.
launcher::dialogs::dialog_program::Reply runOpenPanel(const launcher::dialogs::OpenPanel& panel);

}  // namespace launcher::dialogs::gtk
