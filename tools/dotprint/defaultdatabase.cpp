#include "defaultdatabase.h"

#include <filesystem>
#include <system_error>

// Set by the build: the sample's path relative to the installed program's
// directory, and the path of the sample the build tree makes.
#ifndef DOTPRINT_INSTALLED_DATABASE
#define DOTPRINT_INSTALLED_DATABASE "../share/printcore/sample-printer.db"
#endif
#ifndef DOTPRINT_BUILD_DATABASE
#define DOTPRINT_BUILD_DATABASE "sample-printer.db"
#endif

namespace dotprint {

std::string DefaultDatabase() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path installed =
        (program.parent_path() / DOTPRINT_INSTALLED_DATABASE).lexically_normal();
    if (std::filesystem::is_regular_file(installed, error)) return installed.string();
  }
  return DOTPRINT_BUILD_DATABASE;
}

}  // namespace dotprint
