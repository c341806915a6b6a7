// Every parameter set initialised by both libraries.
#include "librarycheck.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "bytewriter.h"
#include "chromexa.h"
#include "common/byteorder.h"
#include "common/dbkeys.h"
#include "common/paramset.h"
#include "databasewriter.h"
#include "dbdump.h"
#include "dotrune.h"

namespace paramdb {
namespace {

std::string Statuses(const std::vector<int32_t>& statuses) {
  std::string text;
  for (const int32_t s : statuses) text += (text.empty() ? "" : ", ") + std::to_string(s);
  return text;
}

}  // namespace

ShortName::ShortName(const std::string& path) {
  // Made absolute first, since a bare "x.db" has an empty parent path and dir_ has to name a real
  // directory.
  const std::filesystem::path p = std::filesystem::absolute(path);
  // Up to 19 characters leave room for the terminating zero. In this branch temp_ stays empty,
  // which tells the destructor that there is nothing to remove.
  if (p.filename().string().size() < 20) {
    dir_ = p.parent_path().string();
    name_ = p.filename().string();
    return;
  }
  // The process id keeps concurrent runs apart. Within one process the directory is the same each
  // time, so only one object with a long name may be alive at once.
  temp_ = std::filesystem::temp_directory_path() / ("paramdb-check-" + std::to_string(::getpid()));
  std::filesystem::create_directories(temp_);
  std::filesystem::copy_file(p, temp_ / "check.db",
                             std::filesystem::copy_options::overwrite_existing);
  dir_ = temp_.string();
  name_ = "check.db";
}

ShortName::~ShortName() {
  // The overload with an error code does not throw on a file system error; an exception leaving a
  // destructor would end the program.
  std::error_code ignored;
  if (!temp_.empty()) std::filesystem::remove_all(temp_, ignored);
}

// Works backwards from each record: its identifier is turned into job settings, and those settings
// are then used to select from the table. Records for which either step fails are passed over
// without a report. The visitor gets references to locals of the loop, so it must copy whatever it
// keeps beyond the call.
void ForEachSelectableSet(const std::vector<FileEntry>& entries, const ShortName& where,
                          const SetVisitor& visit) {
  for (const auto& e : entries) {
    common::TableLayout layout;
    if (e.key != common::KEY_PARAMSET ||
        TableLayoutOf(e.data, &layout) != common::TableFault::kNone)
      continue;
    const int16_t kind = layout.kind;
    for (uint32_t i = 0; i < layout.count; ++i) {
      const uint8_t* const record = common::TableRecord(e.data.data(), layout, i);
      // Relative to the entry's data, not to the file; InitialiseEverySet adds dataOffset for its
      // report.
      const uint64_t at = static_cast<uint64_t>(record - e.data.data());
      const uint32_t id = common::LoadLE32(record);
      JobSettings s{};
      if (!common::SettingsOfIdentifier(id, kind, &s)) continue;
      s.modelId = static_cast<int16_t>((e.subKey & 0xFFFF) - common::kModelSubKeyBase);
      // One byte less than the field is copied, and s started out zeroed, so the name stays
      // terminated.
      std::strncpy(s.databaseName, where.name().c_str(), sizeof s.databaseName - 1);
      // A borrowed pointer: the ShortName must outlive these settings and every copy the visitor
      // makes of them.
      s.databaseDir = where.dir().c_str();
      s.lineWrapEnable = 1;
      s.maxLinePixels = 2048;
      common::ParamSet set;
      if (common::SelectFromTable(e.data.data(), static_cast<uint32_t>(e.data.size()), s, &set) !=
          common::kOk)
        continue;
      visit(SelectableSet{s, set, e, at, i, id});
    }
  }
}

std::vector<Problem> InitialiseEverySet(const std::string& path) {
  std::vector<Problem> problems;
  const std::vector<uint8_t> file = dbwriter::ReadBytes(path);
  std::vector<FileEntry> entries;
  try {
    entries = ReadEntries(file);
  } catch (const std::exception&) {
    return problems;  // the structural check has reported it
  }
  const ShortName where(path);
  ForEachSelectableSet(entries, where, [&](const SelectableSet& found) {
    const JobSettings& s = found.settings;
    const common::ParamSet& set = found.set;
    const FileEntry& e = found.table;
    const uint64_t at = found.recordOffset, i = found.record;
    // Problem offsets count from the start of the file: a record at 64 in a table whose data
    // starts at 4096 is reported at 4160.
    const auto report = [&](const std::string& what) {
      problems.push_back({common::KEY_PARAMSET, e.subKey & 0xFFFF, e.dataOffset + at,
                          "record " + std::to_string(i) + ": " + what});
    };
    // The colour library, once for each matching table the set names.
    for (const int16_t method : {0, 2, 3}) {
      const uint32_t id = method == 2   ? set.colors.lutIdMethod2
                          : method == 3 ? set.colors.lutIdMethod3
                                        : 0;
      // Method 0 needs no table and is tried for every set. Methods 2 and 3 are tried only if the
      // low 16 bits of their table identifier are set, so 0x00010000 counts as no table.
      if (method != 0 && (id & 0xFFFF) == 0) continue;
      // Each attempt works on its own copy, so one method's settings do not carry over to the
      // next.
      JobSettings c = s;
      c.adjustMode = method == 0 ? 0 : 2;
      c.matchingMethod = method;
      ColorContext* context = nullptr;
      const int16_t status = WC4Init(&context, &c);
      if (status < 0) {
        report("the colour library refuses it (status " + std::to_string(status) +
               " with matching method " + std::to_string(method) + ")");
      } else {
        WC4Close(context);
      }
    }
    // The halftone library, with the resolutions of single and double width.
    std::vector<int32_t> statuses;
    // One width that initialises is enough. The statuses of both are collected, but they are shown
    // only when neither works.
    bool started = false;
    for (const bool doubleWidth : {false, true}) {
      JobSettings h = s;
      h.resolutionA = h.resolutionB = h.resolutionD = 360;
      h.resolutionC = doubleWidth ? 720 : 360;
      HalftoneHandle* handle = nullptr;
      if (HT2Open(&handle) != 0) continue;
      int32_t status = HT2Init(&h, handle);
      // Group methods are recognised by this one status, and the second initialisation reuses the
      // same handle.
      if (status == ERR_GROUP_METHOD) status = HT2InitComponent(&h, handle);
      // Closed whatever the status, since the handle comes from HT2Open and not from the
      // initialisation.
      HT2Close(handle);
      statuses.push_back(status);
      started = started || status >= 0;
    }
    if (!started) report("the halftone library refuses it (status " + Statuses(statuses) + ")");
  });
  return problems;
}

std::vector<std::string> InitialiseJob(const std::string& path, const JobSettings& job,
                                       std::vector<Problem>* failures) {
  std::vector<std::string> lines;
  const ShortName where(path);
  // A copy, because the job's own database name and directory are replaced by those of the
  // ShortName.
  JobSettings s = job;
  std::memset(s.databaseName, 0, sizeof s.databaseName);
  std::strncpy(s.databaseName, where.name().c_str(), sizeof s.databaseName - 1);
  s.databaseDir = where.dir().c_str();
  // The sub-key of the model's parameter set table, cut to 16 bits: model 5 gives 1005.
  const uint32_t table = static_cast<uint32_t>(job.modelId + 1000) & 0xFFFF;
  const auto failed = [&](const std::string& library, const std::string& call, int32_t status) {
    const std::string text =
        call + " failed: status " + std::to_string(status) + ", " + PrintcoreStatusText(status);
    lines.push_back(library + ": " + text);
    // Check in paramdbmain.cpp replaces the first three characters of this text, "job", with the
    // job's name, so the text has to begin with that word.
    failures->push_back({8, table, 0, "job: " + text});
  };
  ColorContext* context = nullptr;
  const int16_t color = WC4Init(&context, &s);
  // Three outcomes are told apart: a negative status is a failure, above 1 is a table format the
  // colour library does not read, and 0 or 1 goes on to the colour conversion.
  if (color < 0) {
    failed("colour library", "WC4Init", color);
  } else if (color > 1) {
    lines.push_back("colour library: WC4Init gives " + std::to_string(color));
    failures->push_back({8, table, 0,
                         "job: WC4Init: the parameter set table has format kind " +
                             std::to_string(color) + ", which the colour library does not read"});
  } else {
    const int16_t mode = WC4InitColorConversion(context, INPUT_DIRECT, nullptr);
    if (mode < 0) {
      failed("colour library", "WC4InitColorConversion", mode);
    } else {
      lines.push_back("colour library: WC4Init gives " + std::to_string(color) + ", output mode " +
                      std::to_string(mode));
    }
    WC4Close(context);
  }
  HalftoneHandle* handle = nullptr;
  const int16_t opened = HT2Open(&handle);
  if (opened != 0) {
    failed("halftone library", "HT2Open", opened);
    // Without a handle there is nothing more to try, but the colour library's lines are still
    // returned.
    return lines;
  }
  int32_t halftone = HT2Init(&s, handle);
  // Remembers which call gave the final status, so that the report names the right one.
  std::string how = "HT2Init";
  if (halftone == ERR_GROUP_METHOD) {
    halftone = HT2InitComponent(&s, handle);
    how = "HT2InitComponent (a component-group method)";
  }
  HT2Close(handle);
  if (halftone < 0) {
    failed("halftone library", how, halftone);
  } else {
    // The number packs two values: 516 is 2 x 256 + 4, that is 2 output bits at most and 4
    // components.
    lines.push_back("halftone library: " + how + " gives " + std::to_string(halftone));
  }
  return lines;
}

}  // namespace paramdb
