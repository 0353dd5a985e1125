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
    auto reply = run(dialog_program::alertArguments(alert));
    return reply ? reply->response : kModalResponseAbort;
  }

  OpenPanelAnswer runOpenPanel(const OpenPanel& panel) override {
    auto reply = run(dialog_program::openPanelArguments(panel));
    if (!reply) return {kModalResponseAbort, std::nullopt};
    OpenPanelAnswer answer{reply->response, std::nullopt};
    if (reply->path) answer.url = AbsolutePath::fromPath(*reply->path);
    return answer;
  }

 private:
  static std::optional<dialog_program::Reply> run(const std::vector<std::string>& arguments) {
    auto output = Application::shared().runDialogProgram(arguments);
    if (!output) return std::nullopt;
    return dialog_program::parseReply(*output);
  }
};

}  // namespace

ModalPresenter& desktopModalPresenter() {
  static DesktopPresenter presenter;
  return presenter;
}

}  // namespace launcher::dialogs
