// The Nemo extension module: the registered Finder extensions' entries in
// Nemo's context menus. The host decides (extension_host.h); this file only
// names Nemo's types and calls.
#include <libnemo-extension/nemo-extension-types.h>
#include <libnemo-extension/nemo-menu-provider.h>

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

}  // namespace

extern "C" {

struct FernwatchMenuProvider {
  GObject parent;
};
struct FernwatchMenuProviderClass {
  GObjectClass parent;
};

static void fernwatch_menu_provider_iface_init(NemoMenuProviderIface* iface) {
  iface->get_file_items = fileItems;
  iface->get_background_items = backgroundItems;
}

G_DEFINE_DYNAMIC_TYPE_EXTENDED(FernwatchMenuProvider, fernwatch_menu_provider, G_TYPE_OBJECT, 0,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(NEMO_TYPE_MENU_PROVIDER,
                                                             fernwatch_menu_provider_iface_init))

static void fernwatch_menu_provider_init(FernwatchMenuProvider* self) {
  nautilus_module::addMenuProvider(G_OBJECT(self), emitItemsUpdated);
}
static void fernwatch_menu_provider_class_init(FernwatchMenuProviderClass*) {}
static void fernwatch_menu_provider_class_finalize(FernwatchMenuProviderClass*) {}

static GType providerTypes[1];

G_MODULE_EXPORT void nemo_module_initialize(GTypeModule* module) {
  fernwatch_menu_provider_register_type(module);
  providerTypes[0] = fernwatch_menu_provider_get_type();
}

G_MODULE_EXPORT void nemo_module_shutdown(void) {}

G_MODULE_EXPORT void nemo_module_list_types(const GType** types, int* count) {
  *types = providerTypes;
  *count = 1;
}

}  // extern "C"
