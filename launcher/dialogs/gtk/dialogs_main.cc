// brackwell-dialogs: shows one alert or open panel, described on the command
// line, and writes the answer to standard output (see launcher/dialogs/dialog_program.h).
// The launcher carries this program inside itself and runs it only when it
// has a dialog to show, so that a normal start loads no GUI toolkit.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>

#include "common/write_all.h"
#include "launcher/dialogs/dialog_program.h"
#include "launcher/dialogs/gtk/gtk_dialogs.h"

namespace program = launcher::dialogs::dialog_program;

namespace {

// The launcher holds the other end of standard input: its end means the
// launcher is gone, and nobody is left to take the answer.
gboolean onLauncherInput(gint fd, GIOCondition, gpointer) {
  char buffer[256];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0 || (n < 0 && errno == EINTR)) return G_SOURCE_CONTINUE;
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto alert = program::parseAlertArguments(arguments);
  auto panel = program::parseOpenPanelArguments(arguments);
  if (!alert && !panel) return program::kUsageStatus;

  g_set_prgname("brackwell-dialogs");
  if (!gtk_init_check()) return program::kNoDisplayStatus;
  g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                onLauncherInput, nullptr);

  program::Reply reply = alert ? launcher::dialogs::gtk::runAlert(*alert)
                               : launcher::dialogs::gtk::runOpenPanel(*panel);
  return common::writeAll(STDOUT_FILENO, program::formatReply(reply)).ok() ? 0 : 1;
}
