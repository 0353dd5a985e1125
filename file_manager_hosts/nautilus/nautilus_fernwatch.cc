// The Nautilus extension module: shows the registered Finder extensions'
// menu entries in Nautilus's context menus. The decisions are the host's
// (extension_host.h); this file only translates between it and Nautilus.
#include <gio/gio.h>
// The header declares the module's entry points without C linkage.
extern "C" {
#include <nautilus-extension.h>
}

#include "file_manager_hosts/host/module_entry_points.h"
#include "file_manager_hosts/host/module_glue.h"

namespace {

using nautilus_module::LocationItem;
using nautilus_module::MenuEntry;

LocationItem itemOf(NautilusFileInfo* info) {
  return LocationItem(nautilus_file_info_get_location(info),
                      nautilus_file_info_get_parent_location(info));
}

GList* menuItems(const std::vector<MenuEntry>& entries) {
  GList* items = nullptr;
  for (const auto& entry : entries) {
    NautilusMenuItem* item =
        nautilus_menu_item_new(nautilus_module::menuItemName(entry).c_str(),
                               entry.item.title.c_str(), entry.item.title.c_str(), nullptr);
    if (!item) continue;
    nautilus_module::connectEntry(G_OBJECT(item), entry);
    items = g_list_append(items, item);
  }
  return items;
}

GList* fileItems(NautilusMenuProvider*, GList* files) {
  std::vector<LocationItem> items;
  for (GList* node = files; node; node = node->next) {
    items.push_back(itemOf(NAUTILUS_FILE_INFO(node->data)));
  }
  return menuItems(nautilus_module::itemsMenu(items));
}

GList* backgroundItems(NautilusMenuProvider*, NautilusFileInfo* folder) {
  return menuItems(nautilus_module::backgroundMenu(itemOf(folder)));
}

void emitItemsUpdated(GObject* provider) {
  nautilus_menu_provider_emit_items_updated_signal(NAUTILUS_MENU_PROVIDER(provider));
}

void initInterface(NautilusMenuProviderInterface* iface) {
  iface->get_file_items = fileItems;
  iface->get_background_items = backgroundItems;
}

}  // namespace

FERNWATCH_MENU_PROVIDER_MODULE(nautilus, NautilusMenuProviderInterface, NAUTILUS_TYPE_MENU_PROVIDER, initInterface,
                               emitItemsUpdated)
