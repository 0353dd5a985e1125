// The Nemo extension module: the registered Finder extensions' entries in
// Nemo's context menus. The host decides (extension_host.h); this file only
// names Nemo's types and calls.
#include <libnemo-extension/nemo-extension-types.h>
#include <libnemo-extension/nemo-menu-provider.h>

#include "file_manager_hosts/host/module_entry_points.h"
#include "file_manager_hosts/host/module_glue.h"

namespace {

using nautilus_module::LocationItem;
using nautilus_module::MenuEntry;

LocationItem itemOf(NemoFileInfo* info) {
  return LocationItem(nemo_file_info_get_location(info), nemo_file_info_get_parent_location(info));
}

GList* menuItems(const std::vector<MenuEntry>& entries) {
  GList* items = nullptr;
  for (const auto& entry : entries) {
    // Without a tooltip Nemo makes no item and then crashes: always give one.
    NemoMenuItem* item =
        nemo_menu_item_new(nautilus_module::menuItemName(entry).c_str(), entry.item.title.c_str(),
                           entry.item.title.c_str(), nullptr);
    if (!item) continue;
    nautilus_module::connectEntry(G_OBJECT(item), entry);
    items = g_list_append(items, item);
  }
  return items;
}

GList* fileItems(NemoMenuProvider*, GtkWidget*, GList* files) {
  std::vector<LocationItem> items;
  for (GList* node = files; node; node = node->next) {
    items.push_back(itemOf(NEMO_FILE_INFO(node->data)));
  }
  return menuItems(nautilus_module::itemsMenu(items));
}

GList* backgroundItems(NemoMenuProvider*, GtkWidget*, NemoFileInfo* folder) {
  return menuItems(nautilus_module::backgroundMenu(itemOf(folder)));
}

void emitItemsUpdated(GObject* provider) {
  nemo_menu_provider_emit_items_updated_signal(NEMO_MENU_PROVIDER(provider));
}

void initInterface(NemoMenuProviderIface* iface) {
  iface->get_file_items = fileItems;
  iface->get_background_items = backgroundItems;
}

}  // namespace

FERNWATCH_MENU_PROVIDER_MODULE(nemo, NemoMenuProviderIface, NEMO_TYPE_MENU_PROVIDER, initInterface,
                               emitItemsUpdated)
