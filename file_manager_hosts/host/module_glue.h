#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "file_manager_hosts/host/extension_host.h"

// What every file manager's module shares around the host: the one host of
// the process, files from the GIO locations a file manager gives for them,
// the entry behind each menu item, and keeping the menus live. A module adds
// only its own types.
namespace fm_host {

/// A file the file manager shows, from its location and its parent's (both
/// taken over; either may be null).
class LocationItem : public FileItem {
 public:
  LocationItem(GFile* location, GFile* parent);
  std::optional<std::string> path() const override { return path_; }
  std::optional<std::string> parentPath() const override { return parentPath_; }

 private:
  std::optional<std::string> path_;
  std::optional<std::string> parentPath_;
};

/// The host of this process, made at first use on the file manager's main
/// thread, or none when there is no session bus (logged once). It lives as
/// long as the process: file managers never unload a module. It learns of
/// registrations and removals from a watch on the folder of activation files.
ExtensionHost* moduleHost();

/// Has `provider` (a menu provider of the module) told through
/// `emitItemsUpdated` whenever its menus may have changed: an extension was
/// registered or removed, or an answer came after its menu was shown.
void addMenuProvider(GObject* provider, void (*emitItemsUpdated)(GObject* provider));

/// The item menu for `items` and the background menu of `folder`, none
/// without a host. Answers that are still on their way afterwards are taken
/// in from the main loop, and the providers told when one comes.
std::vector<MenuEntry> itemsMenu(const std::vector<LocationItem>& items);
std::vector<MenuEntry> backgroundMenu(const LocationItem& folder);
std::vector<MenuEntry> toolbarMenu(const LocationItem& folder);

/// The menu item's name, unique per extension, menu kind and index.
std::string menuItemName(const MenuEntry& entry);

/// Keeps `entry` with the menu item `item` and has the host choose it when
/// the item's "activate" signal fires.
void connectEntry(GObject* item, const MenuEntry& entry);

}  // namespace fm_host
