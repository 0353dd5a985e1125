/*
 * Routes each modal run to the installed presenter, or to the desktop's when none is installed,
 * looking it up anew every time.
 */
#include "launcher/dialogs/alert.h"

namespace launcher::dialogs {
namespace {

ModalPresenter* installedPresenter = nullptr;

ModalPresenter& presenter() {
  return installedPresenter ? *installedPresenter : desktopModalPresenter();
}

}  // namespace

ModalPresenter* setModalPresenter(ModalPresenter* replacement) {
  ModalPresenter* previous = installedPresenter;
  installedPresenter = replacement;
  return previous;
}

ModalResponse Alert::runModal() const { return presenter().runAlert(*this); }

ModalResponse OpenPanel::runModal() {
  OpenPanelAnswer answer = presenter().runOpenPanel(*this);
  // An answer other than OK clears the path, so a panel run twice doesn't keep its earlier choice.
  url_ = answer.response == kModalResponseOK ? std::move(answer.url) : std::nullopt;
  return answer.response;
}

}  // namespace launcher::dialogs
