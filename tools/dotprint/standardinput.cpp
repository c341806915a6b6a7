// Standard input as an image: the readers need a file they can seek in (TIFF
// jumps between its directories), so the bytes go to an unnamed temporary
// file first. It is unlinked as soon as the reader has it open, and by the
// outputs' cleanup if the run is stopped before.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "outputfiles.h"
#include "rowsource.h"

namespace dotprint {

std::unique_ptr<RowSource> OpenStandardInput(std::string* error, const ImageLimits& limits) {
  std::error_code failed;
  std::filesystem::path dir = std::filesystem::temp_directory_path(failed);
  if (failed) dir = "/tmp";
  toolsupport::ScratchFile spool;
  std::string why;
  const int fd = spool.Create((dir / "dotprint-stdin-XXXXXX").string(), &why);
  if (fd < 0) {
    *error = "standard input: cannot make a temporary file in " + dir.string() + ": " + why;
    return nullptr;
  }
  const std::string& name = spool.path();
  char buffer[65536];
  bool copied = true;
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
    for (size_t done = 0; done < got && copied;) {
      const ssize_t put = write(fd, buffer + done, got - done);
      if (put <= 0) copied = false;
      done += put > 0 ? static_cast<size_t>(put) : 0;
    }
    if (!copied || got < sizeof buffer) break;
  }
  const bool readFailed = std::ferror(stdin) != 0;
  close(fd);
  std::unique_ptr<RowSource> source;
  if (readFailed) {
    *error = "standard input: cannot read: " + std::string(std::strerror(errno));
  } else if (!copied) {
    *error = "standard input: cannot copy it to " + name + ": " + std::strerror(errno);
  } else {
    source = OpenImage(name, error, limits);
    if (source) source->SetName("standard input");
    // The readers name the file they opened; the user gave none.
    for (size_t at; !source && (at = error->find(name)) != std::string::npos;) {
      error->replace(at, name.size(), "standard input");
    }
  }
  spool.Remove();
  return source;
}

}  // namespace dotprint
