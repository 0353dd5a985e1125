/*
 * Makes random version 4 UUIDs with GLib, as text.
 */
#include <glib.h>

#include "platform/uuid.h"

namespace platform {

std::string randomUUIDString() {
  gchar* text = g_uuid_string_random();
  std::string uuid(text);
  g_free(text);
  return uuid;
}

}  // namespace platform
