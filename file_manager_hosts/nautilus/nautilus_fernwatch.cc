// The Nautilus extension module: shows the registered Finder extensions'
// menu entries in Nautilus's context menus. The decisions are the host's
// (extension_host.h); this file only translates between it and Nautilus.
#include <gio/gio.h>
// The header declares the module's entry points without C linkage.
extern "C" {
#include <nautilus-extension.h>
}

#include <memory>

#include "file_manager_hosts/host/extension_bus_gdbus.h"
#include "file_manager_hosts/host/extension_host.h"

namespace {

using nautilus_module::ExtensionHost;
using nautilus_module::MenuEntry;

// Each call may include starting the extension process.
constexpr std::chrono::milliseconds kCallTimeout{5000};

class NautilusFile : public nautilus_module::FileItem {
 public:
  explicit NautilusFile(NautilusFileInfo* info) : info_(info) {}
  std::optional<std::string> path() const override {
    return pathOf(nautilus_file_info_get_location(info_));
  }
  std::optional<std::string> parentPath() const override {
    return pathOf(nautilus_file_info_get_parent_location(info_));
  }

 private:
  static std::optional<std::string> pathOf(GFile* file) {
    if (!file) return std::nullopt;
    char* path = g_file_get_path(file);
    g_object_unref(file);
    if (!path) return std::nullopt;
    std::string text(path);
    g_free(path);
    return text;
  }
  NautilusFileInfo* info_;
};

void logLine(const std::string& line) { g_warning("Fernwatch: %s", line.c_str()); }

std::vector<std::string> registered() {
  return nautilus_module::registeredExtensions(std::string(g_get_user_data_dir()) +
                                               "/dbus-1/services");
}

// The host lives as long as Nautilus: the module is never unloaded.
ExtensionHost* host() {
  static ExtensionHost* instance = [] {
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
      logLine(std::string("no session bus, so no extension menus: ") + error->message);
      g_error_free(error);
      return static_cast<ExtensionHost*>(nullptr);
    }
    auto* bus = new nautilus_module::GDBusExtensionBus(connection, kCallTimeout);
    g_object_unref(connection);
    return new ExtensionHost(*bus, registered, logLine);
  }();
  return instance;
}

void activated(NautilusMenuItem* item, gpointer) {
  auto* entry = static_cast<MenuEntry*>(g_object_get_data(G_OBJECT(item), "fernwatch-entry"));
  if (entry && host()) host()->choose(*entry);
}

GList* menuItems(const std::vector<MenuEntry>& entries) {
  GList* items = nullptr;
  for (const auto& entry : entries) {
    std::string name = "Fernwatch::" + entry.question.extension +
                       "::" + std::to_string(entry.question.kind) +
                       "::" + std::to_string(entry.index);
    NautilusMenuItem* item = nautilus_menu_item_new(name.c_str(), entry.item.title.c_str(),
                                                    entry.item.title.c_str(), nullptr);
    g_object_set_data_full(G_OBJECT(item), "fernwatch-entry", new MenuEntry(entry),
                           [](gpointer data) { delete static_cast<MenuEntry*>(data); });
    g_signal_connect(item, "activate", G_CALLBACK(activated), nullptr);
    items = g_list_append(items, item);
  }
  return items;
}

GList* fileItems(NautilusMenuProvider*, GList* files) {
  if (!host()) return nullptr;
  std::vector<std::unique_ptr<NautilusFile>> owned;
  std::vector<const nautilus_module::FileItem*> items;
  for (GList* node = files; node; node = node->next) {
    owned.push_back(std::make_unique<NautilusFile>(NAUTILUS_FILE_INFO(node->data)));
    items.push_back(owned.back().get());
  }
  return menuItems(host()->itemsMenu(items));
}

GList* backgroundItems(NautilusMenuProvider*, NautilusFileInfo* folder) {
  if (!host()) return nullptr;
  return menuItems(host()->backgroundMenu(NautilusFile(folder)));
}

}  // namespace

extern "C" {

struct FernwatchMenuProvider {
  GObject parent;
};
struct FernwatchMenuProviderClass {
  GObjectClass parent;
};

static void fernwatch_menu_provider_iface_init(NautilusMenuProviderInterface* iface) {
  iface->get_file_items = fileItems;
  iface->get_background_items = backgroundItems;
}

G_DEFINE_DYNAMIC_TYPE_EXTENDED(FernwatchMenuProvider, fernwatch_menu_provider, G_TYPE_OBJECT, 0,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(NAUTILUS_TYPE_MENU_PROVIDER,
                                                             fernwatch_menu_provider_iface_init))

static void fernwatch_menu_provider_init(FernwatchMenuProvider*) {}
static void fernwatch_menu_provider_class_init(FernwatchMenuProviderClass*) {}
static void fernwatch_menu_provider_class_finalize(FernwatchMenuProviderClass*) {}

static GType providerTypes[1];

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module) {
  fernwatch_menu_provider_register_type(module);
  providerTypes[0] = fernwatch_menu_provider_get_type();
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) {}

G_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* count) {
  *types = providerTypes;
  *count = 1;
}

}  // extern "C"
