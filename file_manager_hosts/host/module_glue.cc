#include "file_manager_hosts/host/module_glue.h"

#include <algorithm>
#include <vector>

#include "common/open_failure_gdbus.h"
#include "file_manager_hosts/host/extension_bus_gdbus.h"
#include "file_manager_hosts/host/registration_watch.h"

namespace fm_host {
namespace {

// Each call may include starting the extension process.
constexpr std::chrono::milliseconds kCallTimeout{5000};
// How often answers still on their way are looked for.
constexpr guint kLateAnswerCheckMs = 100;

std::optional<std::string> takePath(GFile* location) {
  g_autoptr(GFile) file = location;
  if (!file) return std::nullopt;
  g_autofree char* path = g_file_get_path(file);
  if (!path) return std::nullopt;
  return std::string(path);
}

// The file manager's log: one warning per line, the line never a format.
void logLine(const std::string& line) { g_warning("Fernwatch: %s", line.c_str()); }

// The file manager's own view of the XDG folders, as the session's bus
// daemon has it.
std::vector<std::string> systemDataFolders() {
  std::vector<std::string> folders;
  // A relative one would count from the file manager's working folder.
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir) {
    if (**dir == '/') folders.push_back(*dir);
  }
  return folders;
}

std::vector<std::string> dataFolders() {
  std::vector<std::string> folders{g_get_user_data_dir()};
  for (auto& dir : systemDataFolders()) folders.push_back(std::move(dir));
  return folders;
}

struct Provider {
  GObject* object;
  void (*emitItemsUpdated)(GObject*);
};

// Everything below lives on the file manager's main thread.
struct Live {
  GDBusConnection* connection = nullptr;
  RegistrationWatch* registrations = nullptr;
  guint lateAnswers = 0;
  std::vector<Provider> providers;
};

Live& live() {
  static Live* state = new Live;
  return *state;
}

void tellProviders() {
  // A provider may go while it is told: tell a copy.
  std::vector<Provider> providers = live().providers;
  for (const auto& provider : providers) provider.emitItemsUpdated(provider.object);
}

// Only the extensions whose own activation files changed are asked afresh;
// the file manager is told that its menus may have changed.
void registrationsChanged(const std::vector<std::string>& changed) {
  if (ExtensionHost* host = moduleHost()) host->registrationsChanged(changed);
  tellProviders();
}

// A desktop notification under the client's name and icon; the file
// manager never waits for the service.
void tellUser(const common::open_failure::ClientFace& client,
              const common::open_failure::Message& message) {
  common::open_failure::notifyUser(live().connection, client, message,
                                   static_cast<int>(kCallTimeout.count()));
}

// The client of an extension, by the registration's desktop entry; named by
// the extension's bus name when there is none.
common::open_failure::ClientFace faceOf(const std::string& extension) {
  auto client = common::open_failure::clientIdentifier(extension);
  if (!client) return {extension, "", ""};
  return common::open_failure::registeredClientFace(dataFolders(), *client, *client);
}

void followLateAnswers() {
  Live& state = live();
  ExtensionHost* host = moduleHost();
  if (state.lateAnswers || !host || !host->awaitingAnswers()) return;
  state.lateAnswers = g_timeout_add(
      kLateAnswerCheckMs,
      [](gpointer) -> gboolean {
        ExtensionHost* host = moduleHost();
        if (host->collectAnswers()) tellProviders();
        if (host->awaitingAnswers()) return G_SOURCE_CONTINUE;
        live().lateAnswers = 0;
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// A process that ends gives its bus name up: answers that its successor
// may give otherwise (kept only until it ends) are asked for again.
void nameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer) {
  const gchar* name = nullptr;
  const gchar* newOwner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, nullptr, &newOwner);
  if (newOwner[0] == '\0' && name[0] != ':') {
    if (ExtensionHost* host = moduleHost()) host->extensionEnded(name);
  }
}

void activated(GObject* item, gpointer) {
  auto* entry = static_cast<MenuEntry*>(g_object_get_data(item, "fernwatch-entry"));
  if (entry && moduleHost()) moduleHost()->choose(*entry);
}

}  // namespace

LocationItem::LocationItem(GFile* location, GFile* parent)
    : path_(takePath(location)), parentPath_(takePath(parent)) {}

ExtensionHost* moduleHost() {
  static ExtensionHost* instance = [] {
    g_autoptr(GError) error = nullptr;
    // Held for the life of the process, as the host and its bus are.
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
      logLine(std::string("no session bus, so no extension menus: ") + error->message);
      return static_cast<ExtensionHost*>(nullptr);
    }
    live().connection = connection;
    live().registrations =
        new RegistrationWatch(activationFolders(g_get_user_data_dir(), systemDataFolders()),
                              logLine, registrationsChanged);
    auto* bus = new GDBusExtensionBus(connection, kCallTimeout);
    // Held for the life of the process too.
    (void)g_dbus_connection_signal_subscribe(
        connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, nameOwnerChanged, nullptr,
        nullptr);
    return new ExtensionHost(
        *bus, [] { return live().registrations->current(); }, logLine, HostSettings{}, tellUser,
        faceOf);
  }();
  return instance;
}

void addMenuProvider(GObject* provider, void (*emitItemsUpdated)(GObject*)) {
  live().providers.push_back({provider, emitItemsUpdated});
  g_object_weak_ref(
      provider,
      [](gpointer, GObject* gone) {
        std::erase_if(live().providers, [gone](const Provider& p) { return p.object == gone; });
      },
      nullptr);
}

std::vector<MenuEntry> itemsMenu(const std::vector<LocationItem>& items) {
  ExtensionHost* host = moduleHost();
  if (!host) return {};
  std::vector<const FileItem*> files;
  for (const auto& item : items) files.push_back(&item);
  auto entries = host->itemsMenu(files);
  followLateAnswers();
  return entries;
}

std::vector<MenuEntry> backgroundMenu(const LocationItem& folder) {
  ExtensionHost* host = moduleHost();
  if (!host) return {};
  auto entries = host->backgroundMenu(folder);
  followLateAnswers();
  return entries;
}

std::vector<MenuEntry> toolbarMenu(const LocationItem& folder) {
  ExtensionHost* host = moduleHost();
  if (!host) return {};
  auto entries = host->toolbarMenu(folder);
  followLateAnswers();
  return entries;
}

std::string menuItemName(const MenuEntry& entry) {
  return "Fernwatch::" + entry.question.extension + "::" + std::to_string(entry.question.kind) +
         "::" + std::to_string(entry.index);
}

void connectEntry(GObject* item, const MenuEntry& entry) {
  g_object_set_data_full(item, "fernwatch-entry", new MenuEntry(entry),
                         [](gpointer data) { delete static_cast<MenuEntry*>(data); });
  g_signal_connect(item, "activate", G_CALLBACK(activated), nullptr);
}

}  // namespace fm_host
