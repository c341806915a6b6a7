// One run at a time in an output directory: a lock file held with flock for
// the life of the run (the system drops it when the process ends, however it
// ends), so a second run into the same directory is refused, not interleaved.
#pragma once

#include <string>

namespace toolsupport {

class OutputLock {
 public:
  OutputLock() = default;
  ~OutputLock();
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

  // Takes the lock of `directory` (which must exist); false with *error
  // saying why, or that another run holds it.
  bool Acquire(const std::string& directory, const std::string& tool, std::string* error);

 private:
  int fd_ = -1;
};

}  // namespace toolsupport
