#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fernwatch/image.h"
#include "fernwatch/object.h"

namespace platform {

/// An action message: delivered to a target object, with the sender.
using Selector = void (*)(NSObject* target, NSObject* sender);

/// The selector of `Method`, a member of `T` taking the sender. Sending it to
/// a target that is not a `T` does nothing.
template <typename T, void (T::*Method)(NSObject*)>
void selector(NSObject* target, NSObject* sender) {
  if (auto* receiver = dynamic_cast<T*>(target)) (receiver->*Method)(sender);
}

/// One menu entry (NSMenuItem).
class NSMenuItem : public NSObject {
 public:
  NSMenuItem(std::string title, Selector action, std::string keyEquivalent)
      : title_(std::move(title)), action_(action), keyEquivalent_(std::move(keyEquivalent)) {}

  const std::string& title() const { return title_; }
  Selector action() const { return action_; }
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  NSObject* target() const { return target_; }
  void setTarget(NSObject* target) { target_ = target; }
  const std::optional<NSImage>& image() const { return image_; }
  void setImage(std::optional<NSImage> image) { image_ = std::move(image); }

  /// What the platform does when the user chooses the item: sends the action
  /// to the target, with the item as sender.
  void performAction() {
    if (action_) action_(target_, this);
  }

 private:
  std::string title_;
  Selector action_;
  std::string keyEquivalent_;
  NSObject* target_ = nullptr;
  std::optional<NSImage> image_;
};

/// A menu (NSMenu): a title and its items, in order.
class NSMenu : public NSObject {
 public:
  explicit NSMenu(std::string title) : title_(std::move(title)) {}

  const std::string& title() const { return title_; }
  std::vector<NSMenuItem>& items() { return items_; }
  const std::vector<NSMenuItem>& items() const { return items_; }
  void addItem(NSMenuItem item) { items_.push_back(std::move(item)); }

 private:
  std::string title_;
  std::vector<NSMenuItem> items_;
};

}  // namespace platform
