// One table of a CGATS file (patch lists, chart descriptions and readings of
// the colour tools), read and written with Little CMS's IT8 parser: keywords,
// named fields and one row per patch.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cgats {

class Table {
 public:
  // Reads the first table of `path`. Nullopt with *error naming the file
  // and what the parser reported.
  static std::optional<Table> Load(const std::string& path, std::string* error);
  // Every table of `path`, in file order.
  static std::optional<std::vector<Table>> LoadAll(const std::string& path, std::string* error);

  // An empty table of `sheetType` ("CTI3") with these fields.
  Table(std::string sheetType, std::vector<std::string> fields);

  const std::string& sheetType() const { return sheetType_; }
  const std::vector<std::string>& fields() const { return fields_; }
  size_t rows() const { return rows_.size(); }

  // Index of a field, or -1.
  int Field(const std::string& name) const;
  // Fields whose names start with `prefix` ("CMYK_", "SPEC_"), in file order.
  std::vector<int> FieldsWithPrefix(const std::string& prefix) const;

  const std::string& Text(size_t row, int field) const;
  // The value as a number; false when it is not one.
  bool Number(size_t row, int field, double* value) const;

  // Keyword values ("COLOR_REP"); nullopt when absent.
  std::optional<std::string> Keyword(const std::string& name) const;
  void SetKeyword(const std::string& name, const std::string& value);

  // Appends a row of one text per field.
  void AddRow(std::vector<std::string> values);

  // Writes the table; false with *error when the file cannot be written.
  bool Save(const std::string& path, std::string* error) const;
  // Writes several tables into one file.
  static bool SaveAll(const std::vector<Table>& tables, const std::string& path,
                      std::string* error);
  // Replaces the text of one cell.
  void SetText(size_t row, int field, std::string value);

 private:
  Table() = default;
  std::string sheetType_;
  std::vector<std::string> fields_;
  std::vector<std::pair<std::string, std::string>> keywords_;
  std::vector<std::vector<std::string>> rows_;
};

// The device values of a patch list or readings: COLOR_REP's device part
// ("CMYK" of "CMYK_XYZ"; "iRGB", print RGB, has RGB_ fields) and its fields
// in order. RGB and gray values are light, not ink amounts.
struct DeviceValues {
  std::string rep;
  std::vector<int> fields;
  bool additive = false;
};
// Nullopt with *error when COLOR_REP or the fields are missing.
std::optional<DeviceValues> FindDeviceValues(const Table& table, std::string* error);

// Shortest text that reads back as the same number.
std::string FormatNumber(double value);

}  // namespace cgats
