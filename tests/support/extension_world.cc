#include "tests/support/extension_world.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <stdexcept>

#include "common/extension_protocol.h"
#include "registration/extension_files.h"
#include "tests/support/registry_world.h"

namespace test_support {

using common::PlistArray;
using common::PlistDict;
using common::PlistValue;

ExtensionWorld::ExtensionWorld(const PlistDict& info) {
  copyExecutable(binDir() + "/Fernwatch", executable);
  writeInfoPlist(appex, info);
  makeDirectories(home);
  makeDirectories(dataHome + "/applications");
  makeDirectories(configHome);
  makeDirectories(dataDirs);
  copyExecutable(fixturePath("url_recorder"), recorder);
}

// The text comes from the same functions that registration uses, applied to the extension found in
// the client. ASSERT_NE returns from this function alone, so a caller goes on without the file
// unless it checks for the failure.
void ExtensionWorld::writeActivationFile(const std::string& services) const {
  auto found = registration::extensionOfClient(client);
  const auto* extension = std::get_if<registration::Extension>(&found);
  ASSERT_NE(extension, nullptr) << client;
  writeFile(services + "/" + registration::activationFileName(extension->identifier),
            registration::activationFileText(*extension, client));
}

void ExtensionWorld::registerHandler(const std::string& scheme,
                                     const std::string& desktopId) const {
  // The quotes keep a recorder path with blanks in one piece, and %u is where the desktop puts the
  // URL.
  writeFile(dataHome + "/applications/" + desktopId + ".desktop",
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Test handler\n"
            "Exec=\"" +
                recorder +
                "\" %u\n"
                "MimeType=x-scheme-handler/" +
                scheme +
                ";\n"
                "NoDisplay=true\n");
  // Being able to open the scheme does not make a handler the default; this entry does.
  writeFile(configHome + "/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/" + scheme + "=" + desktopId + ".desktop\n");
}

std::vector<std::string> ExtensionWorld::environment() const {
  const char* path = std::getenv("PATH");
  // XDG_DATA_DIRS is given as well because, when unset, it means the system's own folders, whose
  // handlers could then take part.
  return {"HOME=" + home, std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
          "XDG_DATA_HOME=" + dataHome, "XDG_CONFIG_HOME=" + configHome,
          "XDG_DATA_DIRS=" + dataDirs};
}

RunResult ExtensionWorld::run(const std::vector<std::string>& request) const {
  std::vector<std::string> argv{executable};
  argv.insert(argv.end(), request.begin(), request.end());
  return test_support::run(executable, argv, environment());
}

std::vector<std::vector<std::string>> ExtensionWorld::handlerRuns() const {
  return recordedArguments(recorder);
}

// The schemes lie three levels down: an array of URL types, here with one dictionary, whose
// CFBundleURLSchemes is the list. Without schemes the key is left out.
PlistDict extensionInfo(const std::string& displayName, const std::vector<std::string>& schemes,
                        const std::string& identifier) {
  PlistDict info{{"CFBundleIdentifier", PlistValue{identifier}},
                 {"AppDisplayName", PlistValue{displayName}}};
  if (!schemes.empty()) {
    PlistArray list;
    for (const auto& s : schemes) list.push_back(PlistValue{s});
    info.emplace_back("CFBundleURLTypes",
                      PlistValue{PlistArray{PlistValue{
                          PlistDict{{"CFBundleURLSchemes", PlistValue{std::move(list)}}}}}});
  }
  return info;
}

// Written out as ranges because isalnum depends on the locale. "&", "=", "+", "#" and "%" are not
// in the list and so get encoded.
bool staysUnencoded(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') ||
         std::string_view("-._~!$'()*,:@/?").find(static_cast<char>(byte)) !=
             std::string_view::npos;
}

// The bytes are taken as unsigned, since a negative char would index outside kHex. "/a b" ends as
// "/a%20b", and the two bytes of "é" as "%C3%A9".
std::string expectedOpenURL(const std::string& scheme, const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = scheme + "://open?arg=";
  for (unsigned char byte : path) {
    if (staysUnencoded(byte)) {
      url.push_back(static_cast<char>(byte));
    } else {
      url += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return url;
}

// Shared by the test's thread and the bus thread. The promise hands over the outcome of the start:
// an empty text for success, else the error's message.
struct SilentExtension::Loop {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* connection = nullptr;
  std::vector<GDBusMethodInvocation*> held;
  std::promise<std::string> ready;
};

SilentExtension::SilentExtension(const std::string& address, const std::string& name)
    : loop_(new Loop) {
  auto started = loop_->ready.get_future();
  thread_ = std::thread([this, address, name] {
    // GDBus delivers calls to the context that is the thread's default when the object is
    // registered, so this has to come before the registration.
    g_main_context_push_thread_default(loop_->context);
    GError* error = nullptr;
    loop_->connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node =
        g_dbus_node_info_new_for_xml(common::extension_protocol::kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* silent = static_cast<SilentExtension*>(self);
          ++silent->calls_;
          // The invocation is kept without a reply, which leaves the caller waiting; it stays ours
          // until a reply is returned on it.
          silent->loop_->held.push_back(invocation);
        },
        nullptr,
        nullptr,
        {}};
    GVariant* owned = nullptr;
    if (loop_->connection) {
      // The object is registered before the name is requested: a caller that finds the name must
      // also find the object.
      g_dbus_connection_register_object(loop_->connection, common::extension_protocol::kObjectPath,
                                        node->interfaces[0], &vtable, this, nullptr, nullptr);
      owned = g_dbus_connection_call_sync(
          loop_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
          "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name.c_str(), 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    }
    g_dbus_node_info_unref(node);
    if (owned) g_variant_unref(owned);
    // The message is copied into the promise before the error that owns it is freed.
    loop_->ready.set_value(error ? error->message : "");
    if (error) g_error_free(error);
    if (!owned) return;
    g_main_loop_run(loop_->loop);
    // Reached after the destructor has stopped the loop. Callers still waiting get an error, and
    // the flush sends it out before the connection is closed.
    for (GDBusMethodInvocation* invocation : loop_->held) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "gone");
    }
    g_dbus_connection_flush_sync(loop_->connection, nullptr, nullptr);
  });
  std::string failure = started.get();
  // No destructor runs for an object whose constructor throws, so the thread and the loop are
  // released here. The connection is null when connecting itself failed.
  if (!failure.empty()) {
    thread_.join();
    if (loop_->connection) g_object_unref(loop_->connection);
    g_main_loop_unref(loop_->loop);
    g_main_context_unref(loop_->context);
    delete loop_;
    throw std::runtime_error("the silent extension could not take its name: " + failure);
  }
}

SilentExtension::~SilentExtension() {
  // The constructor returns before the thread has necessarily entered its loop, and a direct quit
  // at that moment would be lost. A source waits in the context until the loop runs it.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_->loop, nullptr);
  g_source_attach(quit, loop_->context);
  g_source_unref(quit);
  // The thread uses the loop and the connection up to its last step, so they are released after it
  // has ended.
  thread_.join();
  g_dbus_connection_close_sync(loop_->connection, nullptr, nullptr);
  g_object_unref(loop_->connection);
  g_main_loop_unref(loop_->loop);
  g_main_context_unref(loop_->context);
  delete loop_;
}

// If the bus itself starts the service, /bin/false ends at once with a failure; an answer needs a
// process that already owns the name.
std::string SilentExtension::activationFile(const std::string& name) {
  return "[D-BUS Service]\nName=" + name + "\nExec=/bin/false\n" +
         common::extension_protocol::kActivationMarkerKey + "=true\n";
}

// A final newline opens no further line, but empty lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b". A last line without a newline counts too.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

}  // namespace test_support
