// getopt_long behind one interface, so that every command reports usage
// errors in the same words.
#include "commandline.h"

#include <getopt.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <iostream>

#ifndef PRINTCORE_VERSION
#define PRINTCORE_VERSION "unknown"
#endif

namespace cli {
namespace {

const OptionDef* Find(const std::vector<OptionDef>& options, int key) {
  for (const OptionDef& o : options) {
    if (o.key == key) return &o;
  }
  return nullptr;
}

std::string Dashed(const OptionDef& o) { return std::string("--") + o.name; }

// The message for an option getopt_long did not take: unknown, ambiguous
// (an abbreviation of several), or a switch given a value.
std::string Refusal(const std::vector<OptionDef>& options, const char* word, int shortKey) {
  if (std::strncmp(word, "--", 2) == 0) {
    std::string name(word + 2);
    // The value is cut off before names are compared: "--size=4" is looked up as "size".
    const bool valued = name.find('=') != std::string::npos;
    name = name.substr(0, name.find('='));
    std::vector<std::string> matches;
    for (const OptionDef& o : options) {
      // getopt_long accepts an exact name unless it is a switch given a value, so an exact match
      // that arrives here can only be that case.
      if (name == o.name) return "option --" + name + " takes no value";
      // An empty name, as in "--=x", is a prefix of every option and would otherwise be reported
      // as ambiguous.
      if (!name.empty() && std::strncmp(o.name, name.c_str(), name.size()) == 0) {
        matches.push_back(Dashed(o));
      }
    }
    if (matches.size() == 1 && valued) return "option " + matches[0] + " takes no value";
    if (matches.size() > 1) {
      std::string list;
      for (const std::string& m : matches) list += (list.empty() ? "" : ", ") + m;
      return "option --" + name + " is ambiguous (" + list + ")";
    }
    return "unknown option --" + name;
  }
  // Codes from kLongOnly up and unprintable characters have no letter to show, so they fall
  // through to the whole word.
  if (shortKey > 0 && shortKey < 128 && std::isprint(shortKey)) {
    return std::string("unknown option -") + static_cast<char>(shortKey);
  }
  return std::string("unknown option ") + word;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionDef>& options,
                      const OptionHandler& onOption, const OperandHandler& onOperand,
                      std::string* error) {
  // getopt_long permutes argv, so it works on a copy of the words.
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.push_back("command");
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in words, so words must not be changed while argv is in use.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  // A leading ':' makes a missing value its own answer; '+' is not used, so
  // operands may stand between options.
  std::string shorts = ":";
  std::vector<option> longs;
  for (const OptionDef& o : options) {
    // With a null flag pointer getopt_long returns the key itself, for a long name as for its
    // short letter, so one handler serves both.
    longs.push_back({o.name, o.takesValue ? required_argument : no_argument, nullptr, o.key});
    if (o.key > 0 && o.key < 128) {
      shorts += static_cast<char>(o.key);
      if (o.takesValue) shorts += ':';
    }
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  // Silences getopt's own messages. Its state is global, so a handler must not start another parse
  // from within this one.
  opterr = 0;
  optind = 0;  // 0, not 1: glibc then starts afresh for every command line
  for (;;) {
    optopt = 0;
    const int key = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
    if (key == -1) break;
    if (key == '?') {
      // The word just read; a short option of a bundle is named by its letter.
      const char* word = argv[optind - 1];
      // Inside a bundle such as "-xq" getopt has not moved past the word yet, so argv[optind - 1]
      // may be the word before it. Passing "-" makes Refusal name the letter from optopt.
      const bool inBundle = optopt != 0 && std::strncmp(word, "--", 2) != 0;
      *error = Refusal(options, inBundle ? "-" : word, optopt);
      return false;
    }
    if (key == ':') {
      const OptionDef* o = Find(options, optopt);
      *error = "option " + (o ? Dashed(*o) : std::string(1, '-') + static_cast<char>(optopt)) +
               " needs a value";
      return false;
    }
    const OptionDef* o = Find(options, key);
    // A switch and an option given an empty value both reach the handler as an empty string.
    const std::string value = optarg != nullptr ? optarg : "";
    std::string why;
    if (!onOption(key, value, &why)) {
      *error = (o ? Dashed(*o) : std::string("option")) + ": " + why;
      if (o && o->takesValue) *error += " (got \"" + value + "\")";
      return false;
    }
  }
  // By now getopt_long has moved the operands behind the options, so they are handled only after
  // every option was accepted. The handler's error text is passed on without a prefix.
  for (int i = optind; i < argc; ++i) {
    if (!onOperand(argv[i], error)) return false;
  }
  return true;
}

bool ParseWholeNumber(std::string_view text, long long low, long long high, long long* value,
                      bool allowHex) {
  bool negative = false;
  // The sign is taken off by hand because from_chars refuses '+' and because it stands before the
  // hex prefix: "-0x10" gives -16.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (allowHex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // A second sign, as in "+-5", is refused here. A hex letter passes this test even in base 10,
  // and from_chars then rejects it.
  if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return false;
  unsigned long long magnitude = 0;
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, magnitude, base);
  if (status != std::errc() || stop != end) return false;
  // Below this limit both the conversion to long long and the negation fit. Bounds beyond 2^62 in
  // either direction therefore cannot be reached. *value is written only on success.
  if (magnitude > 1ULL << 62) return false;
  const long long v =
      negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  if (v < low || v > high) return false;
  *value = v;
  return true;
}

bool ParseDecimalNumber(std::string_view text, double* value) {
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  // Digits, at most one point, at least one digit: from_chars alone would
  // also take "inf" and "nan".
  bool digit = false, point = false;
  // ".5" passes this scan, while "1e5" stops at the letter and "1.2.3" at the second point.
  for (char c : body) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  double v = 0;
  const char* end = body.data() + body.size();
  const auto [stop, status] = std::from_chars(body.data(), end, v, std::chars_format::fixed);
  if (status != std::errc() || stop != end) return false;
  *value = text[0] == '-' ? -v : v;
  return true;
}

std::string Counted(unsigned long long count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// *operand doubles as the record of whether one was taken, so it must start empty, and an empty
// operand does not count. The handler keeps both pointers, so the string and the refusal text must
// outlive it.
OperandHandler SingleOperand(std::string* operand, const char* refusal) {
  return [operand, refusal](const std::string& word, std::string* error) {
    if (!operand->empty()) {
      *error = refusal;
      return false;
    }
    *operand = word;
    return true;
  };
}

std::string VersionLine(const char* tool) {
  return std::string(tool) + " (printcore) " + PRINTCORE_VERSION;
}

bool PrintHelpOrVersion(bool help, bool version, const char* tool, const char* helpText) {
  if (help) {
    std::cout << helpText;
  } else if (version) {
    std::cout << VersionLine(tool) << "\n";
  }
  return help || version;
}

}  // namespace cli
