// The Nautilus extension module: the registered Finder extensions' entries
// in Nautilus's context menus. The host decides (extension_host.h); this
// file only names Nautilus's types and calls.
#include <gio/gio.h>
// The header declares the module's entry points without C linkage.
extern "C" {
#include <nautilus-extension.h>
}

#include "file_manager_hosts/host/module_entry_points.h"
#include "file_manager_hosts/host/module_menus.h"

namespace {

struct NautilusNames {
  using FileInfo = NautilusFileInfo;
  static constexpr auto location = nautilus_file_info_get_location;
  static constexpr auto parentLocation = nautilus_file_info_get_parent_location;
  static constexpr auto newMenuItem = nautilus_menu_item_new;
};

void emitItemsUpdated(GObject* provider) {
  nautilus_menu_provider_emit_items_updated_signal(NAUTILUS_MENU_PROVIDER(provider));
}

}  // namespace

FERNWATCH_MENU_PROVIDER_MODULE(nautilus, NautilusMenuProviderInterface, NAUTILUS_TYPE_MENU_PROVIDER,
                               fm_host::fillMenuProvider<NautilusNames>, emitItemsUpdated)
