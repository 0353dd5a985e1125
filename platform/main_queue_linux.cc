#include <glib-unix.h>
#include <glib.h>

#include <cstdlib>

#include "platform/main_queue.h"

namespace platform::main_queue {
namespace {

gboolean dispatch(gint, GIOCondition, gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watchReadable(int fd, std::function<void()> handler) {
  // The handler lives as long as the source, that is for the life of the process.
  auto* owned = new std::function<void()>(std::move(handler));
  g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, dispatch, owned,
                     [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void runForever() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  std::abort();  // the loop is never quit
}

}  // namespace platform::main_queue
