/*
 * Blocks in waitpid on the launched child, then ends this process itself.
 */
#include "Brackwell/supervision.h"

#include <sys/wait.h>

#include <cstdlib>

#include "Brackwell/brackwell.h"

namespace brackwell {

void superviseChild() {
  int status = 0;
  waitpid(childPID, &status, 0);
  std::exit(0);
}

}  // namespace brackwell
