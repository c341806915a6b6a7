/*
 * Starts the colour library for a parameter set's default job just long enough to read back the
 * profile name, which comes out empty when the start fails.
 */
#include "profilename.h"

#include <cstring>

namespace dotprint {

std::string ProfileNameOf(ColorContext* context) {
  char name[24] = {};
  (void)WC4GetProfileName(context, name, 0);
  // strnlen stops at the buffer's end, so a name filling all 24 bytes without a terminator is
  // still read within bounds.
  return std::string(name, strnlen(name, sizeof name));
}

std::string ProfileNameOfSet(const CatalogModel& model, const CatalogSet& set,
                             const std::string& databaseName, const std::string& databaseDir) {
  JobSettings s;
  std::memset(&s, 0, sizeof s);
  s.selectorE = 127;
  ApplyIdentifier(model, set, &s);
  if (databaseName.size() >= sizeof s.databaseName) return "";
  std::memcpy(s.databaseName, databaseName.c_str(), databaseName.size() + 1);
  s.databaseDir = databaseDir.empty() ? nullptr : databaseDir.c_str();
  ColorContext* context = nullptr;
  const int16_t status = WC4Init(&context, &s);
  if (status < 0 || status > 1) return "";
  const std::string name = ProfileNameOf(context);
  (void)WC4Close(context);
  return name;
}

}  // namespace dotprint
