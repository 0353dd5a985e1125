#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/argument_vector.h"
#include "common/log.h"
#include "common/scoped_fd.h"
#include "common/spawn_objects.h"
#include "common/system_error.h"
#include "common/write_all.h"
#include "launcher/dialogs/application.h"
#include "launcher/dialogs/dialog_program.h"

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
using common::writeToStandardError;

namespace {

void reportFailure(std::string_view what, int error) {
  writeToStandardError("Could not prepare the dialog program: " +
                       SystemError{std::string(what), error}.line() + "\n");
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

// The first line the program writes to standard error, at most this long:
// the loader's reason when it cannot start. The rest (GTK's warnings) is read
// and dropped, so that the program never blocks on a full pipe.
constexpr size_t kFirstErrorLineMax = 1024;

struct Outputs {
  std::string out;
  std::string firstErrorLine;
};

// Reads the program's standard output and standard error until both end.
Outputs readBothToEnd(int outFd, int errFd) {
  Outputs outputs;
  bool errLineDone = false;
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      std::string_view got(buffer, static_cast<size_t>(n));
      if (i == 0) {
        outputs.out.append(got);
      } else if (!errLineDone) {
        size_t end = got.find('\n');
        outputs.firstErrorLine.append(got.substr(0, end));
        errLineDone =
            end != std::string_view::npos || outputs.firstErrorLine.size() >= kFirstErrorLineMax;
        if (outputs.firstErrorLine.size() > kFirstErrorLineMax) {
          outputs.firstErrorLine.resize(kFirstErrorLineMax);
        }
      }
    }
  }
  return outputs;
}

// The displays the environment names, in the order GTK tries them.
std::vector<std::string> namedDisplays() {
  std::vector<std::string> names;
  for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value && *value) names.emplace_back(value);
  }
  return names;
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

Application::Run Application::runDialogProgram(const std::vector<std::string>& arguments) const {
  if (programFd_ < 0) return {};
  // The program's standard input stays open while the launcher lives: when
  // the launcher ends, the program sees the end of it and closes its dialog.
  Pipe toProgram, fromProgram, errorsOfProgram;
  if (!toProgram.ok() || !fromProgram.ok() || !errorsOfProgram.ok()) return {};

  std::vector<std::string> texts{"brackwell-dialogs"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  ArgumentVector argv(texts);

  // Adding an action fails only when memory runs out: then nothing is started.
  pid_t pid = 0;
  int result = 0;
  {
    common::SpawnFileActions actions;
    if (!actions.ok()) return {};
    bool ready =
        posix_spawn_file_actions_adddup2(actions.get(), toProgram.read.get(), STDIN_FILENO) == 0 &&
        posix_spawn_file_actions_adddup2(actions.get(), fromProgram.write.get(), STDOUT_FILENO) ==
            0 &&
        // Whatever GTK has to say stays off the launcher's standard error; only
        // the loader's reason for not starting is passed on.
        posix_spawn_file_actions_adddup2(actions.get(), errorsOfProgram.write.get(),
                                         STDERR_FILENO) == 0;
    result = ready ? posix_spawn(&pid, descriptorPath(programFd_).c_str(), actions.get(), nullptr,
                                 argv.data(), environ)
                   : ENOMEM;
  }
  toProgram.read.reset();
  fromProgram.write.reset();
  errorsOfProgram.write.reset();
  if (result != 0) return {};

  Outputs outputs = readBothToEnd(fromProgram.read.get(), errorsOfProgram.read.get());
  int status = waitForEnd(pid);
  if (status < 0 || !WIFEXITED(status)) return {};
  if (WEXITSTATUS(status) != 0) {
    return {std::nullopt, dialog_program::notShownReason(WEXITSTATUS(status),
                                                         outputs.firstErrorLine, namedDisplays())};
  }
  return {std::move(outputs.out), std::nullopt};
}

}  // namespace launcher::dialogs
