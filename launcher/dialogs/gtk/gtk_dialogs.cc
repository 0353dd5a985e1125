#include "launcher/dialogs/gtk/gtk_dialogs.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

namespace launcher::dialogs::gtk {
namespace {

using launcher::dialogs::dialog_program::Reply;

// Button titles are shown as they stand: an underscore is no mnemonic mark.
std::string literalLabel(const std::string& title) {
  // GTK button labels read a single underscore as a mnemonic mark and a double one as a literal,
  // so "Save_As" is passed on as "Save__As".
  std::string out;
  for (char c : title) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

GtkMessageType messageType(launcher::dialogs::AlertStyle style) {
  switch (style) {
    case launcher::dialogs::AlertStyle::critical:
      return GTK_MESSAGE_ERROR;
    case launcher::dialogs::AlertStyle::informational:
      return GTK_MESSAGE_INFO;
    case launcher::dialogs::AlertStyle::warning:
      break;
  }
  // A value outside the three enumerators also ends here.
  return GTK_MESSAGE_WARNING;
}

// The state of one modal run; the dialog's response handler fills it in.
struct ModalRun {
  // Null for an alert; onPanelResponse dereferences it, so it must be set before the loop starts.
  const launcher::dialogs::OpenPanel* panel = nullptr;
  // Set only after `reply` has been filled in, because the loop's caller returns the reply as soon
  // as it sees this.
  bool done = false;
  Reply reply;
};

// Iterates the default main context rather than a private one, so other sources attached there,
// such as the watch on standard input, are still served while the dialog is up.
void runUntilDone(GtkWidget* dialog, const ModalRun& run) {
  gtk_window_present(GTK_WINDOW(dialog));
  while (!run.done) g_main_context_iteration(nullptr, TRUE);
  gtk_window_destroy(GTK_WINDOW(dialog));
}

void onAlertResponse(GtkDialog*, int response, gpointer data) {
  auto* run = static_cast<ModalRun*>(data);
  // GTK's own response codes are negative, for example when the window is closed, and become an
  // abort; button codes start at 1000 and pass through unchanged.
  run->reply.response = response >= launcher::dialogs::kAlertFirstButtonReturn
                            ? response
                            : launcher::dialogs::kModalResponseAbort;
  run->done = true;
}

// The chosen item's local path and whether it is a folder; none for an item
// that is not on the local disk.
std::optional<std::pair<std::string, bool>> localItem(GFile* file) {
  g_autofree char* path = g_file_get_path(file);
  if (!path) return std::nullopt;
  struct stat st;
  bool isDirectory = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
  return std::make_pair(std::string(path), isDirectory);
}

// Confirming with an item that cannot be chosen opens it when it is a plain
// folder, as a bundle-aware panel does, and otherwise only rings the bell.
void onPanelResponse(GtkDialog* dialog, int response, gpointer data) {
  auto* run = static_cast<ModalRun*>(data);
  if (response != GTK_RESPONSE_ACCEPT) {
    run->reply = {launcher::dialogs::kModalResponseCancel, std::nullopt};
    run->done = true;
    return;
  }
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  g_autoptr(GListModel) files = gtk_file_chooser_get_files(chooser);
  std::optional<std::string> first;
  for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
    g_autoptr(GFile) file = G_FILE(g_list_model_get_item(files, i));
    auto item = localItem(file);
    if (item &&
        launcher::dialogs::dialog_program::panelAccepts(*run->panel, item->first, item->second)) {
      if (!first) first = item->first;
      continue;
    }
    if (item && item->second) {
      gtk_file_chooser_set_current_folder(chooser, file, nullptr);
    } else {
      gtk_widget_error_bell(GTK_WIDGET(dialog));
    }
    return;
  }
  if (!first) {
    gtk_widget_error_bell(GTK_WIDGET(dialog));
    return;
  }
  run->reply = {launcher::dialogs::kModalResponseOK, first};
  run->done = true;
}

}  // namespace

Reply runAlert(const launcher::dialogs::Alert& alert) {
  // The texts go in through "%s" because GTK takes a printf format here: a percent sign in a
  // message must not be read as a directive.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, messageType(alert.alertStyle),
                             GTK_BUTTONS_NONE, "%s", alert.messageText.c_str());
  if (!alert.informativeText.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             alert.informativeText.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), alert.messageText.c_str());
  std::vector<std::string> buttons = alert.buttons;
  // Without titles the alert still gets one button, which answers like any first button.
  if (buttons.empty()) buttons.emplace_back("OK");
  for (size_t i = 0; i < buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), literalLabel(buttons[i]).c_str(),
                          static_cast<int>(launcher::dialogs::kAlertFirstButtonReturn + i));
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), launcher::dialogs::kAlertFirstButtonReturn);

  ModalRun run;
  g_signal_connect(dialog, "response", G_CALLBACK(onAlertResponse), &run);
  runUntilDone(dialog, run);
  return run.reply;
}

Reply runOpenPanel(const launcher::dialogs::OpenPanel& panel) {
  GtkFileChooserAction action = launcher::dialogs::dialog_program::panelChoosesFoldersOnly(panel)
                                    ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  // Only the prompt is escaped; the underscore in "_Cancel" is meant as a mnemonic.
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      panel.title.c_str(), nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
      literalLabel(panel.prompt).c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), panel.allowsMultipleSelection);
  if (!panel.message.empty()) {
    GtkWidget* label = gtk_label_new(panel.message.c_str());
    gtk_widget_set_margin_top(label, 12);
    gtk_widget_set_margin_bottom(label, 6);
    gtk_box_prepend(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), label);
  }

  ModalRun run;
  run.panel = &panel;
  g_signal_connect(dialog, "response", G_CALLBACK(onPanelResponse), &run);
  runUntilDone(dialog, run);
  return run.reply;
}

}  // namespace launcher::dialogs::gtk
