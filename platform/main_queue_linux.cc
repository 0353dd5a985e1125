#include <glib-unix.h>
#include <glib.h>

#include <cstdlib>

#include "platform/main_queue.h"

namespace platform::main_queue {
namespace {

using Handler = std::function<void()>;

gboolean dispatch(gint, GIOCondition, gpointer data) {
  (*static_cast<Handler*>(data))();
  return G_SOURCE_CONTINUE;
}

gboolean dispatchOnce(gpointer data) {
  (*static_cast<Handler*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<Handler*>(data); }

}  // namespace

void watchReadable(int fd, Handler handler) {
  // The handler lives as long as the source, that is for the life of the process.
  g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, dispatch, new Handler(std::move(handler)),
                     destroy);
}

void async(Handler handler) {
  g_idle_add_full(G_PRIORITY_DEFAULT, dispatchOnce, new Handler(std::move(handler)), destroy);
}

void runForever() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  std::abort();  // the loop is never quit
}

}  // namespace platform::main_queue
