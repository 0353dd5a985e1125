#include <systemd/sd-id128.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/system/uuid.h"

namespace platform {

std::string randomUUIDString() {
  // A random 128-bit id carries the version 4 and variant bits of a random UUID.
  sd_id128_t id{};
  if (sd_id128_randomize(&id) < 0) std::abort();  // the kernel's random source failed
  char text[37];
  const uint8_t* b = id.bytes;
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

}  // namespace platform
