/*
 * Reads CGATS files into plain in-memory tables and writes them back, with Little CMS doing the
 * parsing and formatting. Loading copies keywords, field names and cells out of the parser handle
 * as text, so a table does not depend on the handle afterwards. Cells stay text until a caller
 * asks for a number, and saving decides from that text whether a value is quoted. Both directions
 * create a context of their own, whose log handler collects the parser's message for the error
 * text. Rows are kept as wide as the field list, which the lookups by row and field index rely on.
 */
#include "cgatstable.h"

#include <lcms2.h>

#include <charconv>
#include <cstdio>
#include <memory>

namespace cgats {
namespace {

// Little CMS reports parse errors through a context's log handler; the
// message is kept in the context's user data.
void KeepMessage(cmsContext context, cmsUInt32Number, const char* text) {
  // Only the first message is kept; later ones do not overwrite it. The user data is the
  // std::string passed to cmsCreateContext, which must outlive the context.
  auto* message = static_cast<std::string*>(cmsGetContextUserData(context));
  if (message != nullptr && message->empty()) *message = text;
}

struct ContextCloser {
  void operator()(cmsContext c) const { cmsDeleteContext(c); }
};
using ContextPtr = std::unique_ptr<_cmsContext_struct, ContextCloser>;
// IT8 handles are plain void pointers, so the unique_ptr over void needs this deleter. It is not
// called for a null handle, which lets a failed load or allocation be tested afterwards.
struct HandleCloser {
  void operator()(void* h) const { cmsIT8Free(h); }
};

// The whole text has to be consumed: "1e3" is a number, while "12a", "+5", " 5" and the empty
// string are not. from_chars also ignores the locale, so the decimal separator is a point.
bool IsNumber(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

}  // namespace

std::string FormatNumber(double value) {
  char text[32];
  // Nine significant digits tell apart any two float values; a double with more digits is rounded,
  // so 1/3 becomes 0.333333333.
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// LoadAll returns either nullopt or at least one table, so front() is valid here. The whole file
// is still read, and an error in a later table makes this fail too.
std::optional<Table> Table::Load(const std::string& path, std::string* error) {
  std::optional<std::vector<Table>> tables = LoadAll(path, error);
  if (!tables) return std::nullopt;
  return std::move(tables->front());
}

std::optional<std::vector<Table>> Table::LoadAll(const std::string& path, std::string* error) {
  std::string message;
  ContextPtr context(cmsCreateContext(nullptr, &message));
  if (!context) {
    *error = path + ": cannot set up the CGATS reader";
    return std::nullopt;
  }
  // The handler has to be in place before the load, or parse errors would not reach message.
  cmsSetLogErrorHandlerTHR(context.get(), KeepMessage);
  // Declared after context so that it is destroyed first: the handle was created in that context
  // and must be freed while it still exists.
  std::unique_ptr<void, HandleCloser> it8(cmsIT8LoadFromFile(context.get(), path.c_str()));
  if (!it8) {
    *error = path + ": not a readable CGATS file" + (message.empty() ? "" : ": " + message);
    return std::nullopt;
  }
  cmsHANDLE h = it8.get();
  const cmsUInt32Number count = cmsIT8TableCount(h);
  if (count == 0) {
    *error = path + ": the CGATS file holds no table";
    return std::nullopt;
  }
  std::vector<Table> tables;
  for (cmsUInt32Number n = 0; n < count; ++n) {
    const std::string where = count > 1 ? path + " table " + std::to_string(n + 1) : path;
    if (cmsIT8SetTable(h, n) < 0) {
      *error = where + ": cannot be selected";
      return std::nullopt;
    }
    Table table;
    const char* sheet = cmsIT8GetSheetType(h);
    table.sheetType_ = sheet != nullptr ? sheet : "";
    while (!table.sheetType_.empty() && table.sheetType_.back() == ' ') table.sheetType_.pop_back();
    char** names = nullptr;
    const cmsUInt32Number keywordCount = cmsIT8EnumProperties(h, &names);
    for (cmsUInt32Number i = 0; i < keywordCount; ++i) {
      const char* value = cmsIT8GetProperty(h, names[i]);
      table.keywords_.emplace_back(names[i], value != nullptr ? value : "");
    }
    char** fields = nullptr;
    const int fieldCount = cmsIT8EnumDataFormat(h, &fields);
    if (fieldCount <= 0) {
      *error = where + ": the CGATS table names no fields";
      return std::nullopt;
    }
    // A null name becomes an empty one instead of being skipped, which keeps field indexes equal
    // to the parser's column numbers.
    for (int f = 0; f < fieldCount; ++f) table.fields_.emplace_back(fields[f] ? fields[f] : "");
    const double sets = cmsIT8GetPropertyDbl(h, "NUMBER_OF_SETS");
    // Written as a negated range so that NaN is refused as well. The upper bound also keeps the
    // conversion to int below in range.
    if (!(sets >= 0 && sets <= 1e7)) {
      *error = where + ": NUMBER_OF_SETS is missing or out of range";
      return std::nullopt;
    }
    const int rowCount = static_cast<int>(sets);
    table.rows_.reserve(static_cast<size_t>(rowCount));
    for (int r = 0; r < rowCount; ++r) {
      std::vector<std::string> row;
      for (int f = 0; f < fieldCount; ++f) {
        const char* cell = cmsIT8GetDataRowCol(h, r, f);
        if (cell == nullptr) {
          *error = where + ": row " + std::to_string(r + 1) + " has no value for " +
                   table.fields_[static_cast<size_t>(f)];
          return std::nullopt;
        }
        row.emplace_back(cell);
      }
      table.rows_.push_back(std::move(row));
    }
    tables.push_back(std::move(table));
  }
  // A message can be logged even though a handle was returned. It is checked after the tables are
  // read, so errors raised by the calls in the loop count too.
  if (!message.empty()) {
    *error = path + ": " + message;
    return std::nullopt;
  }
  return tables;
}

Table::Table(std::string sheetType, std::vector<std::string> fields)
    : sheetType_(std::move(sheetType)), fields_(std::move(fields)) {}

int Table::Field(const std::string& name) const {
  for (size_t f = 0; f < fields_.size(); ++f) {
    if (fields_[f] == name) return static_cast<int>(f);
  }
  return -1;
}

std::vector<int> Table::FieldsWithPrefix(const std::string& prefix) const {
  std::vector<int> found;
  for (size_t f = 0; f < fields_.size(); ++f) {
    if (fields_[f].compare(0, prefix.size(), prefix) == 0) found.push_back(static_cast<int>(f));
  }
  return found;
}

// Both indexes are checked by at(), which throws std::out_of_range. A field of -1 from Field()
// turns into a huge size_t and throws as well.
const std::string& Table::Text(size_t row, int field) const {
  return rows_.at(row).at(static_cast<size_t>(field));
}

// Bad indexes give false here instead of an exception. *value may be changed even when the result
// is false: "12a" stores 12 and then fails because text is left over.
bool Table::Number(size_t row, int field, double* value) const {
  if (row >= rows_.size() || field < 0 || static_cast<size_t>(field) >= fields_.size())
    return false;
  const std::string& text = rows_[row][static_cast<size_t>(field)];
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

std::optional<std::string> Table::Keyword(const std::string& name) const {
  for (const auto& [key, value] : keywords_) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// An existing keyword is replaced in place, so the order in which keywords are saved does not
// change.
void Table::SetKeyword(const std::string& name, const std::string& value) {
  for (auto& [key, old] : keywords_) {
    if (key == name) {
      old = value;
      return;
    }
  }
  keywords_.emplace_back(name, value);
}

void Table::AddRow(std::vector<std::string> values) {
  // A short row is padded with empty cells and surplus values are dropped, which keeps the row as
  // wide as fields_.
  values.resize(fields_.size());
  rows_.push_back(std::move(values));
}

void Table::SetText(size_t row, int field, std::string value) {
  rows_.at(row).at(static_cast<size_t>(field)) = std::move(value);
}

bool Table::Save(const std::string& path, std::string* error) const {
  return SaveAll({*this}, path, error);
}

bool Table::SaveAll(const std::vector<Table>& tables, const std::string& path, std::string* error) {
  std::string message;
  ContextPtr context(cmsCreateContext(nullptr, &message));
  if (!context) {
    *error = path + ": cannot set up the CGATS writer";
    return false;
  }
  cmsSetLogErrorHandlerTHR(context.get(), KeepMessage);
  std::unique_ptr<void, HandleCloser> it8(cmsIT8Alloc(context.get()));
  cmsHANDLE h = it8.get();
  // ok carries the first failure through the steps below: each is skipped once it is false. An
  // empty list of tables counts as a failure.
  bool ok = h != nullptr && !tables.empty();
  for (size_t n = 0; ok && n < tables.size(); ++n) {
    const Table& t = tables[n];
    // Selecting the table after the last one adds it.
    ok = (n == 0 || cmsIT8SetTable(h, static_cast<cmsUInt32Number>(n)) >= 0) &&
         cmsIT8SetSheetType(h, t.sheetType_.c_str());
    for (const auto& [key, value] : t.keywords_) {
      // Numbers are written bare, everything else quoted.
      ok = ok && (IsNumber(value) ? cmsIT8SetPropertyUncooked(h, key.c_str(), value.c_str())
                                  : cmsIT8SetPropertyStr(h, key.c_str(), value.c_str()));
    }
    // The counts are set after the keywords so that they replace any counts copied from a loaded
    // file. Each must also come before the data it sizes, because Little CMS allocates the field
    // list and the cells from these two properties.
    ok = ok && cmsIT8SetPropertyDbl(h, "NUMBER_OF_FIELDS", static_cast<double>(t.fields_.size()));
    for (size_t f = 0; ok && f < t.fields_.size(); ++f) {
      ok = cmsIT8SetDataFormat(h, static_cast<int>(f), t.fields_[f].c_str());
    }
    ok = ok && cmsIT8SetPropertyDbl(h, "NUMBER_OF_SETS", static_cast<double>(t.rows_.size()));
    for (size_t r = 0; ok && r < t.rows_.size(); ++r) {
      for (size_t f = 0; ok && f < t.fields_.size(); ++f) {
        const std::string& text = t.rows_[r][f];
        // The quotes become part of the stored cell: A1 is passed as "A1" in quotes, and an empty
        // text as a pair of quotes, so its column is not lost in the row.
        const std::string cell = IsNumber(text) ? text : "\"" + text + "\"";
        ok = cmsIT8SetDataRowCol(h, static_cast<int>(r), static_cast<int>(f), cell.c_str());
      }
    }
  }
  ok = ok && cmsIT8SaveToFile(h, path.c_str());
  if (!ok) {
    *error = path + ": cannot write the CGATS file" + (message.empty() ? "" : ": " + message);
    return false;
  }
  return true;
}

std::optional<DeviceValues> FindDeviceValues(const Table& table, std::string* error) {
  const std::optional<std::string> colorRep = table.Keyword("COLOR_REP");
  if (!colorRep) {
    *error = "no COLOR_REP keyword";
    return std::nullopt;
  }
  DeviceValues device;
  // The device part ends at the first underscore; without one the whole value is used. For
  // "iRGB_XYZ", rep stays "iRGB" while the field prefix and the additive test use "RGB".
  device.rep = colorRep->substr(0, colorRep->find('_'));
  const std::string prefix =
      device.rep.size() > 1 && device.rep[0] == 'i' ? device.rep.substr(1) : device.rep;
  device.additive = prefix == "RGB" || prefix == "W" || prefix == "GRAY";
  device.fields = table.FieldsWithPrefix(prefix + "_");
  if (device.fields.empty()) {
    *error = "no " + prefix + "_ device value fields for COLOR_REP \"" + *colorRep + "\"";
    return std::nullopt;
  }
  return device;
}

}  // namespace cgats
