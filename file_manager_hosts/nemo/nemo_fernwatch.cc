// The Nemo extension module: the registered Finder extensions' entries in
// Nemo's context menus. The host decides (extension_host.h); this file only
// names Nemo's types and calls.
#include <libnemo-extension/nemo-extension-types.h>
#include <libnemo-extension/nemo-menu-provider.h>

#include "file_manager_hosts/host/module_entry_points.h"
#include "file_manager_hosts/host/module_menus.h"

namespace {

struct NemoNames {
  using FileInfo = NemoFileInfo;
  static constexpr auto location = nemo_file_info_get_location;
  static constexpr auto parentLocation = nemo_file_info_get_parent_location;
  static constexpr auto newMenuItem = nemo_menu_item_new;
};

void emitItemsUpdated(GObject* provider) {
  nemo_menu_provider_emit_items_updated_signal(NEMO_MENU_PROVIDER(provider));
}

}  // namespace

FERNWATCH_MENU_PROVIDER_MODULE(nemo, NemoMenuProviderIface, NEMO_TYPE_MENU_PROVIDER,
                               fm_host::fillMenuProvider<NemoNames>, emitItemsUpdated)
