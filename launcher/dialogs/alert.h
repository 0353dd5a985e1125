#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/absolute_path.h"

// Stand-ins for NSAlert and NSOpenPanel: dialogs shown modally on the main
// thread, each blocking until the person at the desktop answers.

namespace launcher::dialogs {

/// The answer of a modal run, with the platform's numbers.
using ModalResponse = long;
inline constexpr ModalResponse kModalResponseCancel = 0;
inline constexpr ModalResponse kModalResponseOK = 1;
/// An alert's buttons answer this, this + 1, ... in the order they were added.
inline constexpr ModalResponse kAlertFirstButtonReturn = 1000;
/// The dialog could not be shown (no usable display) or ended without an answer.
inline constexpr ModalResponse kModalResponseAbort = -1001;

enum class AlertStyle : long { warning = 0, informational = 1, critical = 2 };

/// An alert: a message, an informative text, a style and buttons.
struct Alert {
  std::string messageText;
  std::string informativeText;
  AlertStyle alertStyle = AlertStyle::warning;
  /// Button titles in the order added. An alert without any shows the
  /// platform's single default button ("OK"), which answers 1000.
  std::vector<std::string> buttons;

  void addButtonWithTitle(std::string title) { buttons.push_back(std::move(title)); }
  /// Shows the alert and waits for the answer.
  ModalResponse runModal() const;

  friend bool operator==(const Alert&, const Alert&) = default;
};

/// Kinds of item an open panel may offer for choosing.
enum class ContentType {
  /// An application bundle: a folder whose name ends in ".app", offered as one item.
  application,
};

/// An open panel for choosing items on disk.
struct OpenPanel {
  std::string title;
  std::string message;
  /// The title of the confirming button.
  std::string prompt;
  /// When empty, any file can be chosen.
  std::vector<ContentType> allowedContentTypes;
  bool allowsMultipleSelection = false;
  bool canChooseDirectories = false;
  bool canChooseFiles = true;

  /// Shows the panel and waits; kModalResponseOK when the person confirmed.
  ModalResponse runModal();
  /// The chosen item after a confirmed run, or none.
  const std::optional<common::AbsolutePath>& URL() const { return url_; }

 private:
  std::optional<common::AbsolutePath> url_;
};

/// What a shown open panel gave back.
struct OpenPanelAnswer {
  ModalResponse response = kModalResponseCancel;
  std::optional<common::AbsolutePath> url;
};

/// Whoever answers the dialogs: the desktop, or in tests a stand-in for the
/// person in front of it.
struct ModalPresenter {
  virtual ~ModalPresenter() = default;
  virtual ModalResponse runAlert(const Alert& alert) = 0;
  virtual OpenPanelAnswer runOpenPanel(const OpenPanel& panel) = 0;
};

/// The presenter that shows the dialogs on the desktop.
ModalPresenter& desktopModalPresenter();
/// Makes `presenter` answer every dialog of this process from now on (null:
/// the desktop again). Gives back the one it replaces, null for the desktop.
ModalPresenter* setModalPresenter(ModalPresenter* presenter);

}  // namespace launcher::dialogs
