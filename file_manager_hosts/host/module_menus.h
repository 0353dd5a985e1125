#pragma once

#include <gio/gio.h>

#include <tuple>
#include <vector>

#include "file_manager_hosts/host/module_glue.h"

// The menu provider's calls, written once over a file manager's names. A
// module gives a struct of its library's names:
//   FileInfo                  its file type (NemoFileInfo, ...)
//   location, parentLocation  GFile*(FileInfo*), the caller's to unref
//   newMenuItem               its item constructor (name, label, tip, icon)
// and fills its interface with fillMenuProvider<Names>(iface): the file,
// background and, where the interface has them, toolbar items.
namespace fm_host {

template <typename Names>
struct MenuProviderCalls {
  using FileInfo = typename Names::FileInfo;

  static LocationItem itemOf(FileInfo* info) {
    return LocationItem(Names::location(info), Names::parentLocation(info));
  }

  static GList* menuItems(const std::vector<MenuEntry>& entries) {
    GList* items = nullptr;
    for (const auto& entry : entries) {
      // Without a tooltip Nemo and Caja make no item and then crash: always
      // give one.
      auto* item = Names::newMenuItem(menuItemName(entry).c_str(), entry.item.title.c_str(),
                                      entry.item.title.c_str(), nullptr);
      if (!item) continue;
      connectEntry(G_OBJECT(item), entry);
      items = g_list_append(items, item);
    }
    return items;
  }

  static GList* fileItems(GList* files) {
    std::vector<LocationItem> items;
    for (GList* node = files; node; node = node->next) {
      items.push_back(itemOf(static_cast<FileInfo*>(node->data)));
    }
    return menuItems(itemsMenu(items));
  }

  static GList* backgroundItems(FileInfo* folder) {
    return menuItems(backgroundMenu(itemOf(folder)));
  }

  // Where the file manager lets modules add toolbar buttons: the
  // extension's toolbar item, "Open in <App>" on the folder the window shows.
  static GList* toolbarItems(FileInfo* folder) { return menuItems(toolbarMenu(itemOf(folder))); }
};

/// The interface's call of type `Call`, made of `body`, which takes the
/// call's last argument (the files, or the folder) and ignores the others
/// (the provider, and the window where the file manager passes one).
template <typename Call>
struct LastArgument;
template <typename R, typename... Arguments>
struct LastArgument<R (*)(Arguments...)> {
  template <auto body>
  static R call(Arguments... arguments) {
    return body(std::get<sizeof...(Arguments) - 1>(std::tie(arguments...)));
  }
};

template <typename Names, typename Interface>
void fillMenuProvider(Interface* iface) {
  using Calls = MenuProviderCalls<Names>;
  iface->get_file_items =
      LastArgument<decltype(iface->get_file_items)>::template call<&Calls::fileItems>;
  iface->get_background_items =
      LastArgument<decltype(iface->get_background_items)>::template call<&Calls::backgroundItems>;
  if constexpr (requires { iface->get_toolbar_items; }) {
    iface->get_toolbar_items =
        LastArgument<decltype(iface->get_toolbar_items)>::template call<&Calls::toolbarItems>;
  }
}

}  // namespace fm_host
