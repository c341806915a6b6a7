// Command lines of the tools: getopt_long with one set of messages (a missing
// value, an unknown option, a value given to a switch), decimal numbers that
// refuse trailing junk, and the --help and --version answers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// One option: its long name (without the dashes), its key (a short option
// letter, or a code from kLongOnly up for options without one) and whether it
// takes a value.
struct OptionDef {
  const char* name;
  int key;
  bool takesValue;
};
constexpr int kLongOnly = 256;

// Called once per option, in command-line order. False refuses it with
// *error saying what the value must be; the parser puts the option's name
// and the value given in front.
using OptionHandler = std::function<bool(int key, const std::string& value, std::string* error)>;
// Called for each operand after the options ("-" is an operand; everything
// after "--" is one).
using OperandHandler = std::function<bool(const std::string& operand, std::string* error)>;

// An operand handler that takes one operand into *operand and refuses a
// second with `refusal` ("one database at a time").
OperandHandler SingleOperand(std::string* operand, const char* refusal);

// Parses args (the words after the command or verb name). False with *error
// on the first usage error; the message names the option as a user would
// type it and carries no hint (the caller adds one).
bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionDef>& options,
                      const OptionHandler& onOption, const OperandHandler& onOperand,
                      std::string* error);

// A decimal whole number from low to high: an optional sign and digits, and
// nothing else ("010" is ten). With allowHex, "0x" followed by hex digits is
// also taken.
bool ParseWholeNumber(std::string_view text, long long low, long long high, long long* value,
                      bool allowHex = false);

// A decimal number such as "1.4" or "2": optional sign, digits, an optional
// fraction; no exponent and nothing after it.
bool ParseDecimalNumber(std::string_view text, double* value);

// "1 bit", "4 bits": a count with its noun, plural when the count is not 1.
std::string Counted(unsigned long long count, const std::string& noun);

// "TOOL (printcore) VERSION", the line --version prints.
std::string VersionLine(const char* tool);

// Once the command line is parsed: prints the help text (when both were
// asked for) or the version line to standard output and returns true, after
// which the tool exits 0; false when neither was asked for.
bool PrintHelpOrVersion(bool help, bool version, const char* tool, const char* helpText);

}  // namespace cli
