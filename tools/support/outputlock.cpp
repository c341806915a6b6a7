// The lock file stays in place after the run: removing it would let a run
// that opened it just before hold a lock on a file no longer there.
#include "outputlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace toolsupport {

OutputLock::~OutputLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputLock::Acquire(const std::string& directory, const std::string& tool,
                         std::string* error) {
  const std::string path = directory + "/." + tool + ".lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    *error = path + ": cannot create the lock file: " + std::strerror(errno);
    return false;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int reason = errno;
    ::close(fd_);
    fd_ = -1;
    *error = reason == EWOULDBLOCK
                 ? directory + ": another " + tool + " run is writing into this directory (lock " +
                       path + "); wait for it or choose another output directory"
                 : path + ": cannot lock: " + std::strerror(reason);
    return false;
  }
  return true;
}

}  // namespace toolsupport
