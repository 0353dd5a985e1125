#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/argument_vector.h"
#include "common/log.h"
#include "common/scoped_fd.h"
#include "common/system_error.h"
#include "common/write_all.h"
#include "launcher/dialogs/application.h"

extern char** environ;

// The dialog program's bytes, linked into this executable so that it keeps
// working when copied alone into a bundle anywhere.
extern "C" const char brackwellDialogProgram[];
extern "C" const char brackwellDialogProgramEnd[];
asm(".pushsection .rodata.brackwell_dialog_program, \"a\"\n"
    ".balign 16\n"
    ".global brackwellDialogProgram\n"
    "brackwellDialogProgram:\n"
    ".incbin \"" BRACKWELL_DIALOG_PROGRAM
    "\"\n"
    ".global brackwellDialogProgramEnd\n"
    "brackwellDialogProgramEnd:\n"
    ".popsection\n");

namespace launcher::dialogs {

using common::ArgumentVector;
using common::ScopedFD;
using common::SystemError;
using common::writeAll;
using common::writeErrorLine;

namespace {

void reportFailure(std::string_view what, int error) {
  writeErrorLine("Could not prepare the dialog program: " +
                 SystemError{std::string(what), error}.line());
}

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The program goes into a sealed memory file rather than a file on disk: no
// temporary file to clean up, and a noexec /tmp does not matter.
int loadProgram() {
  std::string_view bytes(brackwellDialogProgram,
                         static_cast<size_t>(brackwellDialogProgramEnd - brackwellDialogProgram));
  ScopedFD writable(memfd_create("brackwell-dialogs", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!writable.isValid()) {
    reportFailure("memfd_create", errno);
    return -1;
  }
  if (common::Result<void> written = writeAll(writable.get(), bytes); !written) {
    reportFailure("write", written.error().errnum);
    return -1;
  }
  // Sealing is reported as part of the write: the memory file is then not yet the program.
  if (fcntl(writable.get(), F_ADD_SEALS,
            F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    reportFailure("write", errno);
    return -1;
  }
  // A file still open for writing cannot be executed (ETXTBSY): keep a
  // read-only descriptor of it and drop the writable one.
  int readable = open(descriptorPath(writable.get()).c_str(), O_RDONLY | O_CLOEXEC);
  int error = errno;
  writable.reset();
  if (readable < 0) reportFailure("reopen", error);
  return readable;
}

struct Pipe {
  ScopedFD read, write;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) read.reset(fds[0]), write.reset(fds[1]);
  }
  bool ok() const { return read.isValid(); }
};

std::string readToEnd(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

int waitForEnd(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

Application::Application() : programFd_(loadProgram()) {}

Application& Application::shared() {
  static Application application;
  return application;
}

std::optional<std::string> Application::runDialogProgram(
    const std::vector<std::string>& arguments) const {
  if (programFd_ < 0) return std::nullopt;
  // The program's standard input stays open while the launcher lives: when
  // the launcher ends, the program sees the end of it and closes its dialog.
  Pipe toProgram, fromProgram;
  if (!toProgram.ok() || !fromProgram.ok()) return std::nullopt;

  std::vector<std::string> texts{"brackwell-dialogs"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  ArgumentVector argv(texts);

  // Adding an action fails only when memory runs out: then nothing is started.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  bool ready =
      posix_spawn_file_actions_adddup2(&actions, toProgram.read.get(), STDIN_FILENO) == 0 &&
      posix_spawn_file_actions_adddup2(&actions, fromProgram.write.get(), STDOUT_FILENO) == 0 &&
      // Whatever GTK has to say stays off the launcher's standard error.
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0;
  pid_t pid = 0;
  int result = ready ? posix_spawn(&pid, descriptorPath(programFd_).c_str(), &actions, nullptr,
                                   argv.data(), environ)
                     : ENOMEM;
  (void)posix_spawn_file_actions_destroy(&actions);  // fails only for an object never made
  toProgram.read.reset();
  fromProgram.write.reset();
  if (result != 0) return std::nullopt;

  std::string output = readToEnd(fromProgram.read.get());
  int status = waitForEnd(pid);
  if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

}  // namespace launcher::dialogs
