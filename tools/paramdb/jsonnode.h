// Checked access to a JSON description: every value is read through a node
// that knows its place ("models[0].sets[2].halftone"), so that malformed
// input is reported where it is, and unknown keys are refused.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace paramdb {

class DescriptionError : public std::runtime_error {
 public:
  DescriptionError(const std::string& place, const std::string& what)
      : std::runtime_error(place + ": " + what) {}
};

// Parses JSON text; a syntax error is a DescriptionError naming `name`, the
// line and the column ("x.json, line 3, column 15: not valid JSON: ...").
nlohmann::json ParseJsonText(const std::string& text, const std::string& name);

class JsonNode {
 public:
  JsonNode(const nlohmann::json& value, std::string place)
      : value_(&value), place_(std::move(place)) {}

  const std::string& place() const { return place_; }
  const nlohmann::json& value() const { return *value_; }
  [[noreturn]] void Fail(const std::string& what) const { throw DescriptionError(place_, what); }

  bool IsObject() const { return value_->is_object(); }
  bool IsArray() const { return value_->is_array(); }
  bool IsString() const { return value_->is_string(); }
  bool IsNumber() const { return value_->is_number(); }
  bool Has(const std::string& key) const { return value_->is_object() && value_->contains(key); }

  // Object member; Get fails when it is missing.
  JsonNode Get(const std::string& key) const;
  // Array element.
  JsonNode At(size_t index) const;
  size_t Size() const;
  std::vector<JsonNode> Elements() const;

  // Refuses members other than `allowed` ("comment" is always allowed).
  void AllowOnly(const std::set<std::string>& allowed) const;
  // Exactly one of `keys` present; returns it.
  std::string OneOf(const std::vector<std::string>& keys) const;

  int64_t Int(int64_t lo, int64_t hi) const;
  double Number() const;
  bool Bool() const;
  std::string String() const;

  int64_t IntOr(const std::string& key, int64_t fallback, int64_t lo, int64_t hi) const;
  double NumberOr(const std::string& key, double fallback) const;
  bool BoolOr(const std::string& key, bool fallback) const;
  std::string StringOr(const std::string& key, const std::string& fallback) const;
  std::vector<int64_t> IntList(int64_t lo, int64_t hi) const;

 private:
  const nlohmann::json* value_;
  std::string place_;
};

}  // namespace paramdb
