// Pending outputs sit in a fixed table of plain character arrays so that a
// signal handler can remove them without allocating or locking.
#include "outputfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace toolsupport {
namespace {

// Keeps a table of temporary files, each slot moving from free to writing and then either back to
// free or, when outputs are held, to finished until the commit. OutputFile and ScratchFile own a
// slot by its index while they write; a held output's slot passes to the table when Finish gives
// it up. Normal code changes slots under the mutex or as their owner, while the signal handler
// only reads states and unlinks names. Held outputs keep their slots, so they count towards the
// table's size until CommitOutputs.
constexpr int kSlots = 64;
constexpr size_t kPathBytes = 4096;

enum SlotState : int { kFree, kWriting, kFinished };

struct Slot {
  std::atomic<int> state{kFree};
  char temp[kPathBytes];
  char final[kPathBytes];
};

Slot g_slots[kSlots];
std::mutex g_slotsMutex;
std::atomic<bool> g_holdOutputs{false};

std::string Reason() { return std::strerror(errno); }

// Returns -1 when the table is full or a path does not fit; with its closing null a path may have
// at most 4095 characters.
int TakeSlot(const std::string& temp, const std::string& final) {
  if (temp.size() >= kPathBytes || final.size() >= kPathBytes) return -1;
  const std::lock_guard<std::mutex> lock(g_slotsMutex);
  for (int i = 0; i < kSlots; ++i) {
    if (g_slots[i].state.load() != kFree) continue;
    std::memcpy(g_slots[i].temp, temp.c_str(), temp.size() + 1);
    std::memcpy(g_slots[i].final, final.c_str(), final.size() + 1);
    // Stored last, so that a handler which sees the slot in use finds both names complete.
    g_slots[i].state.store(kWriting);
    return i;
  }
  return -1;
}

void ReleaseSlot(int slot, bool removeFile) {
  const std::lock_guard<std::mutex> lock(g_slotsMutex);
  // Unlinked before the slot is freed; afterwards another file could take the slot and overwrite
  // the name.
  if (removeFile) ::unlink(g_slots[slot].temp);
  g_slots[slot].state.store(kFree);
}

// The signal is blocked while its handler runs, so the raised one arrives on return and meets the
// default action. The parent process thus sees death by that signal, not an ordinary exit.
void OnSignal(int signal) {
  DiscardOutputs();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, std::string* error) {
  Discard();
  path_ = path;
  struct stat existing {};
  // A path that does not exist yet fails stat and takes the temporary-file route. For a device or
  // pipe slot_ stays -1, which tells Finish there is nothing to rename.
  if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) {
      *error = path + ": is a directory";
      return false;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) *error = path + ": cannot open for writing: " + Reason();
    return file_ != nullptr;
  }
  const std::filesystem::path final(path);
  // Built piece by piece: GCC 12's -Wrestrict misreads "." + string&& at -O2.
  std::string hidden = ".";
  hidden += final.filename().string();
  hidden += ".XXXXXX";
  // The temporary file shares the final one's directory, so the rename stays within one file
  // system: out/a.png is written as out/.a.png.XXXXXX, with the X's filled in by mkstemp.
  const std::string pattern = (final.parent_path() / hidden).string();
  // The slot is taken before the file exists, so that a signal arriving in
  // between still finds the name to remove.
  slot_ = TakeSlot(pattern, path);
  if (slot_ < 0) {
    *error = path + ": too many output files at once, or a path too long";
    return false;
  }
  // mkstemp writes the chosen name straight into the slot, where the handler looks for it.
  const int fd = ::mkstemp(g_slots[slot_].temp);
  if (fd < 0) {
    *error = path + ": cannot create: " + Reason();
    ReleaseSlot(slot_, false);
    slot_ = -1;
    return false;
  }
  // mkstemp makes the file private; an output gets the mode a plain create gives.
  static const mode_t umask = [] {
    // The mask can only be read by setting it, which affects the whole process, so this is done
    // once and put back. A mask of 022 gives outputs mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }();
  ::fchmod(fd, 0666 & ~umask);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    *error = path + ": cannot create: " + Reason();
    ::close(fd);
    ReleaseSlot(slot_, true);
    slot_ = -1;
    return false;
  }
  return true;
}

bool OutputFile::Write(const void* data, size_t size, std::string* error) {
  if (file_ == nullptr) {
    *error = path_ + ": not open for writing";
    return false;
  }
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
    *error = path_ + ": write failed: " + Reason();
    return false;
  }
  return true;
}

bool OutputFile::Finish(std::string* error) {
  if (file_ == nullptr) {
    *error = path_ + ": not open for writing";
    return false;
  }
  // fclose may overwrite errno, so the flush's reason is kept apart and restored for the message;
  // zero means the flush left none.
  errno = 0;
  const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  const int flushError = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) {
    if (flushError != 0) errno = flushError;
    *error = path_ + ": write failed: " + Reason();
    Discard();
    return false;
  }
  if (slot_ < 0) return true;
  if (g_holdOutputs.load()) {
    // From here the table owns the file: with slot_ at -1, the destructor leaves it for
    // CommitOutputs or DiscardOutputs.
    g_slots[slot_].state.store(kFinished);
    slot_ = -1;
    return true;
  }
  const bool renamed = ::rename(g_slots[slot_].temp, g_slots[slot_].final) == 0;
  if (!renamed) *error = path_ + ": cannot put the finished file in place: " + Reason();
  ReleaseSlot(slot_, !renamed);
  slot_ = -1;
  return renamed;
}

void OutputFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (slot_ >= 0 && g_slots[slot_].state.load() == kWriting) ReleaseSlot(slot_, true);
  slot_ = -1;
}

int ScratchFile::Create(const std::string& pattern, std::string* error) {
  Remove();
  DiscardOutputsOnExit();
  // The empty final name is never used, because a scratch slot never becomes finished and
  // CommitOutputs passes over it.
  slot_ = TakeSlot(pattern, "");
  if (slot_ < 0) {
    *error = "too many temporary files at once, or a path too long";
    return -1;
  }
  const int fd = ::mkstemp(g_slots[slot_].temp);
  if (fd < 0) {
    *error = Reason();
    ReleaseSlot(slot_, false);
    slot_ = -1;
    return -1;
  }
  path_ = g_slots[slot_].temp;
  // The descriptor belongs to the caller; this class keeps only the name and the slot, and Remove
  // does not close it.
  return fd;
}

void ScratchFile::Remove() {
  if (slot_ >= 0) ReleaseSlot(slot_, true);
  slot_ = -1;
}

void HoldOutputsUntilCommit() { g_holdOutputs.store(true); }

bool CommitOutputs(std::string* error) {
  bool ok = true;
  {
    const std::lock_guard<std::mutex> lock(g_slotsMutex);
    for (Slot& slot : g_slots) {
      if (slot.state.load() != kFinished) continue;
      if (ok && ::rename(slot.temp, slot.final) != 0) {
        *error = std::string(slot.final) + ": cannot put the finished file in place: " + Reason();
        ok = false;
      }
      // Also reached by the slot whose rename has just failed, so its temporary file goes too.
      if (!ok) ::unlink(slot.temp);
      slot.state.store(kFree);
    }
  }
  return ok;
}

// Takes no lock, since a signal may interrupt a thread that holds the mutex. States stay as they
// are, so a second call merely tries to unlink names already gone.
void DiscardOutputs() {
  for (Slot& slot : g_slots) {
    if (slot.state.load() != kFree) ::unlink(slot.temp);
  }
}

void DiscardOutputsOnExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(DiscardOutputs);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  });
}

bool WriteWholeFile(const std::string& path, const std::string& text, std::string* error) {
  OutputFile file;
  // A failure at any step skips the rest, and the destructor then removes the temporary file.
  return file.Open(path, error) && file.Write(text, error) && file.Finish(error);
}

}  // namespace toolsupport
