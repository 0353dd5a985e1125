// The Caja extension module: the registered Finder extensions' entries in
// Caja's context menus. The host decides (extension_host.h); this file only
// names Caja's types and calls.
#include <libcaja-extension/caja-extension-types.h>
#include <libcaja-extension/caja-menu-provider.h>

#include "file_manager_hosts/host/module_entry_points.h"
#include "file_manager_hosts/host/module_glue.h"

namespace {

using nautilus_module::LocationItem;
using nautilus_module::MenuEntry;

LocationItem itemOf(CajaFileInfo* info) {
  return LocationItem(caja_file_info_get_location(info), caja_file_info_get_parent_location(info));
}

GList* menuItems(const std::vector<MenuEntry>& entries) {
  GList* items = nullptr;
  for (const auto& entry : entries) {
    // Without a tooltip Caja makes no item and then aborts: always give one.
    CajaMenuItem* item =
        caja_menu_item_new(nautilus_module::menuItemName(entry).c_str(), entry.item.title.c_str(),
                           entry.item.title.c_str(), nullptr);
    if (!item) continue;
    nautilus_module::connectEntry(G_OBJECT(item), entry);
    items = g_list_append(items, item);
  }
  return items;
}

GList* fileItems(CajaMenuProvider*, GtkWidget*, GList* files) {
  std::vector<LocationItem> items;
  for (GList* node = files; node; node = node->next) {
    items.push_back(itemOf(CAJA_FILE_INFO(node->data)));
  }
  return menuItems(nautilus_module::itemsMenu(items));
}

GList* backgroundItems(CajaMenuProvider*, GtkWidget*, CajaFileInfo* folder) {
  return menuItems(nautilus_module::backgroundMenu(itemOf(folder)));
}

// Caja shows these as buttons of its window's toolbar: the extension's
// toolbar item, "Open in <App>" on the folder the window shows.
GList* toolbarItems(CajaMenuProvider*, GtkWidget*, CajaFileInfo* folder) {
  return menuItems(nautilus_module::toolbarMenu(itemOf(folder)));
}

void emitItemsUpdated(GObject* provider) {
  caja_menu_provider_emit_items_updated_signal(CAJA_MENU_PROVIDER(provider));
}

void initInterface(CajaMenuProviderIface* iface) {
  iface->get_file_items = fileItems;
  iface->get_background_items = backgroundItems;
  iface->get_toolbar_items = toolbarItems;
}

}  // namespace

FERNWATCH_MENU_PROVIDER_MODULE(caja, CajaMenuProviderIface, CAJA_TYPE_MENU_PROVIDER, initInterface,
                               emitItemsUpdated)
