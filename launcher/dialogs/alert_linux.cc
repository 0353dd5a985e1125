#include "common/log.h"
#include "launcher/dialogs/alert.h"
#include "launcher/dialogs/application.h"
#include "launcher/dialogs/dialog_program.h"

namespace launcher::dialogs {

using common::AbsolutePath;

namespace {

// Shows the dialogs through the dialog program of the application object.
// Anything but a well-formed reply counts as a dialog that was never answered.
class DesktopPresenter : public ModalPresenter {
 public:
  ModalResponse runAlert(const Alert& alert) override {
    auto reply = run(dialog_program::alertArguments(alert), "the " + alert.messageText + " alert");
    return reply ? reply->response : kModalResponseAbort;
  }

  OpenPanelAnswer runOpenPanel(const OpenPanel& panel) override {
    auto reply = run(dialog_program::openPanelArguments(panel), "the " + panel.title + " panel");
    if (!reply) return {kModalResponseAbort, std::nullopt};
    OpenPanelAnswer answer{reply->response, std::nullopt};
    if (reply->path) answer.url = AbsolutePath::fromPath(*reply->path);
    return answer;
  }

 private:
  // A dialog that a display was named for and that could not be shown at
  // all is said so, with why: else a person sees nothing happen.
  static std::optional<dialog_program::Reply> run(const std::vector<std::string>& arguments,
                                                  const std::string& dialog) {
    Application::Run ran = Application::shared().runDialogProgram(arguments);
    if (ran.notShownReason) {
      // The reason holds the environment's texts: no control character breaks the line.
      common::writeToStandardError(
          dialog + " could not be shown: " + common::escapedForLog(*ran.notShownReason) + "\n");
    }
    if (!ran.output) return std::nullopt;
    return dialog_program::parseReply(*ran.output);
  }
};

}  // namespace

ModalPresenter& desktopModalPresenter() {
  static DesktopPresenter presenter;
  return presenter;
}

}  // namespace launcher::dialogs
