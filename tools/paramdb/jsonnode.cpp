// Checked access to a JSON description.
#include "jsonnode.h"

#include <algorithm>
#include <stdexcept>

namespace paramdb {

// The child node keeps a pointer to the member and copies no JSON, so the parsed document must
// outlive every node taken from it. The place grows with each step: "sets" read from "models[0]"
// becomes "models[0].sets". A member holding null counts as present.
JsonNode JsonNode::Get(const std::string& key) const {
  if (!value_->is_object()) Fail("expected an object");
  const auto it = value_->find(key);
  if (it == value_->end()) Fail("missing \"" + key + "\"");
  return JsonNode(*it, place_ + "." + key);
}

JsonNode JsonNode::At(size_t index) const {
  if (!value_->is_array()) Fail("expected an array");
  // Checked before the subscript, because a const array's operator[] has undefined behaviour past
  // the end. The index is unsigned, so a negative value from a caller arrives as a huge one and is
  // refused here too.
  if (index >= value_->size()) Fail("no element " + std::to_string(index));
  return JsonNode((*value_)[index], place_ + "[" + std::to_string(index) + "]");
}

size_t JsonNode::Size() const {
  if (!value_->is_array()) Fail("expected an array");
  return value_->size();
}

std::vector<JsonNode> JsonNode::Elements() const {
  std::vector<JsonNode> out;
  const size_t n = Size();
  for (size_t i = 0; i < n; ++i) out.push_back(At(i));
  return out;
}

void JsonNode::AllowOnly(const std::set<std::string>& allowed) const {
  if (!value_->is_object()) Fail("expected an object");
  // Stops at the first unknown key. nlohmann::json keeps its members sorted, so that is the first
  // in key order, not in file order.
  for (const auto& [key, unused] : value_->items()) {
    if (key != "comment" && allowed.count(key) == 0) Fail("unknown member \"" + key + "\"");
  }
}

std::string JsonNode::OneOf(const std::vector<std::string>& keys) const {
  std::string found;
  std::string list;
  for (const auto& key : keys) {
    // The list grows along with the search, so a clash names the keys up to the second one found,
    // while the message after the loop names them all.
    list += (list.empty() ? "\"" : ", \"") + key + "\"";
    if (!Has(key)) continue;
    if (!found.empty()) Fail("give only one of " + list);
    found = key;
  }
  if (found.empty()) Fail("needs one of " + list);
  return found;
}

int64_t JsonNode::Int(int64_t lo, int64_t hi) const {
  int64_t v = 0;
  if (value_->is_number_unsigned()) {
    // Above 2^63 - 1 the value has no signed form: refused, never wrapped.
    const uint64_t u = value_->get<uint64_t>();
    // The sign of hi is tested first: cast to unsigned, an upper limit of -1 would become 2^64 - 1
    // and admit everything. Past this check u is at most hi, so the cast to int64_t is exact.
    if (hi < 0 || u > static_cast<uint64_t>(hi)) {
      Fail(std::to_string(u) + " is outside " + std::to_string(lo) + " ... " + std::to_string(hi));
    }
    v = static_cast<int64_t>(u);
  } else if (value_->is_number_integer()) {
    v = value_->get<int64_t>();
  } else if (value_->is_string()) {
    // Hexadecimal words are easier to read as text: "0x00030001".
    const std::string text = value_->get<std::string>();
    size_t used = 0;
    try {
      // Base 0 lets the prefix choose the radix: "0x00030001" gives 196609, "010" is octal and
      // gives 8.
      v = std::stoll(text, &used, 0);
    } catch (const std::out_of_range&) {
      // Thrown from inside a handler, so the std::exception handler below does not catch it.
      Fail("\"" + text + "\" is outside " + std::to_string(lo) + " ... " + std::to_string(hi));
    } catch (const std::exception&) {
      used = 0;
    }
    // Refuses trailing text: "12ab" converts to 12 with 2 of 4 characters used.
    if (used == 0 || used != text.size()) Fail("expected an integer, not \"" + text + "\"");
  } else {
    Fail("expected an integer");
  }
  // The common range check for all three spellings; an unsigned number has passed hi by now but
  // not yet lo.
  if (v < lo || v > hi) {
    Fail(std::to_string(v) + " is outside " + std::to_string(lo) + " ... " + std::to_string(hi));
  }
  return v;
}

double JsonNode::Number() const {
  if (!value_->is_number()) Fail("expected a number");
  return value_->get<double>();
}

bool JsonNode::Bool() const {
  if (!value_->is_boolean()) Fail("expected true or false");
  return value_->get<bool>();
}

std::string JsonNode::String() const {
  if (!value_->is_string()) Fail("expected a string");
  return value_->get<std::string>();
}

// The fallback is returned without a range check, so it may lie outside lo ... hi as a mark for
// "not given". A member that is present but null does not take the fallback: Int refuses it.
int64_t JsonNode::IntOr(const std::string& key, int64_t fallback, int64_t lo, int64_t hi) const {
  return Has(key) ? Get(key).Int(lo, hi) : fallback;
}
double JsonNode::NumberOr(const std::string& key, double fallback) const {
  return Has(key) ? Get(key).Number() : fallback;
}
bool JsonNode::BoolOr(const std::string& key, bool fallback) const {
  return Has(key) ? Get(key).Bool() : fallback;
}
std::string JsonNode::StringOr(const std::string& key, const std::string& fallback) const {
  return Has(key) ? Get(key).String() : fallback;
}

std::vector<int64_t> JsonNode::IntList(int64_t lo, int64_t hi) const {
  std::vector<int64_t> out;
  for (const auto& e : Elements()) out.push_back(e.Int(lo, hi));
  return out;
}

nlohmann::json ParseJsonText(const std::string& text, const std::string& name) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The parser counts the bytes it read up to and including the bad one.
    const size_t at = std::min(e.byte > 0 ? e.byte - 1 : 0, text.size());
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i < at; ++i) {
      if (text[i] == '\n') ++line, lineStart = i + 1;
    }
    // What the parser expected, without its exception prefix and position.
    std::string what = e.what();
    const size_t dash = what.find(" - ");
    what = dash == std::string::npos ? std::string("syntax error") : what.substr(dash + 3);
    throw DescriptionError(
        name + ", line " + std::to_string(line) + ", column " + std::to_string(at - lineStart + 1),
        "not valid JSON: " + what);
  }
}

}  // namespace paramdb
