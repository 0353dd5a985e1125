#include "launcher/trusted_path.h"

#include <sys/stat.h>

namespace launcher::trusted_path {

bool trustedStep(const Step& step, uid_t user) {
  if (step.owner != user && step.owner != 0) return false;
  // A link's own mode means nothing; what it points to is a step of its own.
  if (S_ISLNK(step.mode)) return true;
  if ((step.mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  return S_ISDIR(step.mode) && (step.mode & S_ISVTX) && !step.own;
}

}  // namespace launcher::trusted_path
