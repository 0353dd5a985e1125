#pragma once

#include <gio/gio.h>

// The part of a file-manager module that only its file manager's names tell
// apart: the GObject type that implements the menu-provider interface, and
// the three entry points through which the file manager loads it.
//
// FERNWATCH_MENU_PROVIDER_MODULE(prefix, Interface, INTERFACE_TYPE, initInterface,
//                                emitItemsUpdated)
//   prefix            the file manager's prefix: <prefix>_module_initialize,
//                     <prefix>_module_shutdown, <prefix>_module_list_types
//   Interface         the interface's C struct (NemoMenuProviderIface, ...)
//   INTERFACE_TYPE    its GType (NEMO_TYPE_MENU_PROVIDER, ...)
//   initInterface     void(Interface*): fills the interface's calls
//   emitItemsUpdated  void(GObject*): tells the file manager the menus changed
// Used once per module, at file scope.
#define FERNWATCH_MENU_PROVIDER_MODULE(prefix, Interface, INTERFACE_TYPE, initInterface,     \
                                       emitItemsUpdated)                                     \
  extern "C" {                                                                               \
  struct FernwatchMenuProvider {                                                             \
    GObject parent;                                                                          \
  };                                                                                         \
  struct FernwatchMenuProviderClass {                                                        \
    GObjectClass parent;                                                                     \
  };                                                                                         \
  static void fernwatch_menu_provider_iface_init(Interface* iface) { initInterface(iface); } \
  G_DEFINE_DYNAMIC_TYPE_EXTENDED(                                                            \
      FernwatchMenuProvider, fernwatch_menu_provider, G_TYPE_OBJECT, 0,                      \
      G_IMPLEMENT_INTERFACE_DYNAMIC(INTERFACE_TYPE, fernwatch_menu_provider_iface_init))     \
  static void fernwatch_menu_provider_init(FernwatchMenuProvider* self) {                    \
    fm_host::addMenuProvider(G_OBJECT(self), emitItemsUpdated);                              \
  }                                                                                          \
  static void fernwatch_menu_provider_class_init(FernwatchMenuProviderClass*) {}             \
  static void fernwatch_menu_provider_class_finalize(FernwatchMenuProviderClass*) {}         \
  static GType providerTypes[1];                                                             \
  G_MODULE_EXPORT void prefix##_module_initialize(GTypeModule* module) {                     \
    fernwatch_menu_provider_register_type(module);                                           \
    providerTypes[0] = fernwatch_menu_provider_get_type();                                   \
  }                                                                                          \
  G_MODULE_EXPORT void prefix##_module_shutdown(void) {}                                     \
  G_MODULE_EXPORT void prefix##_module_list_types(const GType** types, int* count) {         \
    *types = providerTypes;                                                                  \
    *count = 1;                                                                              \
  }                                                                                          \
  }
