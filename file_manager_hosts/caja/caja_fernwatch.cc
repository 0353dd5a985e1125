// The Caja extension module: the registered Finder extensions' entries in
// Caja's context menus and toolbar. The host decides (extension_host.h);
// this file only names Caja's types and calls.
#include <libcaja-extension/caja-extension-types.h>
#include <libcaja-extension/caja-menu-provider.h>

#include "file_manager_hosts/host/module_entry_points.h"
#include "file_manager_hosts/host/module_menus.h"

namespace {

struct CajaNames {
  using FileInfo = CajaFileInfo;
  static constexpr auto location = caja_file_info_get_location;
  static constexpr auto parentLocation = caja_file_info_get_parent_location;
  static constexpr auto newMenuItem = caja_menu_item_new;
};

void emitItemsUpdated(GObject* provider) {
  caja_menu_provider_emit_items_updated_signal(CAJA_MENU_PROVIDER(provider));
}

}  // namespace

FERNWATCH_MENU_PROVIDER_MODULE(caja, CajaMenuProviderIface, CAJA_TYPE_MENU_PROVIDER,
                               fm_host::fillMenuProvider<CajaNames>, emitItemsUpdated)
