// The shared command-line parser: getopt_long's behaviour (bundles, "--",
// "-", abbreviations, operands between options) and the messages for each
// kind of usage error; the number readers refuse what is not a plain decimal.
#include "commandline.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

// Runs argument lists through ParseCommandLine against a table of four options and compares the
// outcome as text. Parse gathers what the parser's two callbacks report into one string, next to
// the result and the error, so the table tests need only compare strings. The number readers and
// the version line are called directly. The option --width has no letter and is known by kWidth,
// and --wide shares its first letters so that an abbreviation can be ambiguous.
constexpr int kWidth = kLongOnly;
const std::vector<OptionDef> kOptionDefs = {
    {"quiet", 'q', false}, {"output", 'o', true}, {"width", kWidth, true}, {"wide", 'w', false}};

// The options and operands seen, as "q", "o=DIR", "width=5", "@operand".
struct Parsed {
  bool ok;
  std::string seen;
  std::string error;
};

// The string grows in the order of the callbacks, and each entry ends in a space, so a case checks
// order as well as content. An option with an empty value looks the same here as one without a
// value.
Parsed Parse(const std::vector<std::string>& args) {
  Parsed p{false, {}, {}};
  p.ok = ParseCommandLine(
      args, kOptionDefs,
      [&p](int key, const std::string& value, std::string* why) {
        // A refusal by the callback: the parser has to put the option's name before this reason
        // and the refused text after it.
        if (key == kWidth && value == "bad") {
          *why = "expects a number";
          return false;
        }
        // kWidth stands for no letter, so it is tested before the key is cast to char.
        const std::string name = key == kWidth ? "width" : std::string(1, static_cast<char>(key));
        p.seen += name + (value.empty() ? "" : "=" + value) + " ";
        return true;
      },
      [&p](const std::string& operand, std::string*) {
        p.seen += "@" + operand + " ";
        return true;
      },
      &p.error);
  return p;
}

TEST(CommandLine, AcceptsWhatGetoptLongAccepts) {
  struct Case {
    std::vector<std::string> args;
    const char* seen;
  };
  // Operands come after the options even when typed first. An option that needs a value takes the
  // next word whatever it looks like, so "--output -q" gives the value "-q" and never reports q.
  const Case cases[] = {
      {{"-qo", "dir", "in.png"}, "q o=dir @in.png "},
      {{"in.png", "--output=d", "-q"}, "o=d q @in.png "},
      {{"-odir"}, "o=dir "},
      {{"--widt", "7"}, "width=7 "},
      {{"-"}, "@- "},
      {{"--", "-q", "--output"}, "@-q @--output "},
      {{"--output", "-q"}, "o=-q "},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.args);
    EXPECT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.seen, c.seen) << c.args[0];
  }
}

TEST(CommandLine, NamesEachUsageError) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // "--wi" fits two long names and is refused, while "--widt" in the test above fits only --width.
  const Case cases[] = {
      {{"in.png", "-o"}, "option --output needs a value"},
      {{"--width"}, "option --width needs a value"},
      {{"--frob", "x"}, "unknown option --frob"},
      {{"-qx"}, "unknown option -x"},
      {{"--quiet=1"}, "option --quiet takes no value"},
      {{"--wi", "3"}, "option --wi is ambiguous (--width, --wide)"},
      {{"--width", "bad"}, "--width: expects a number (got \"bad\")"},
  };
  for (const Case& c : cases) {
    // Twice: getopt_long's state must start afresh for every command line.
    for (int round = 0; round < 2; ++round) {
      const Parsed p = Parse(c.args);
      EXPECT_FALSE(p.ok) << c.args[0];
      EXPECT_EQ(p.error, c.error);
    }
  }
}

TEST(CommandLine, NumbersAreDecimalAndWhole) {
  struct Case {
    const char* text;
    bool ok;
    long long value;
  };
  const Case whole[] = {{"010", true, 10},
                        {"+50", true, 50},
                        {"-50", true, -50},
                        {"7x", false, 0},
                        {"", false, 0},
                        {"0x10", false, 0},
                        {"1.0", false, 0},
                        {" 5", false, 0},
                        {"101", false, 0},
                        {"-", false, 0},
                        {"99999999999999999999", false, 0}};
  // The range ends at 100, so 101 fails by one, and the row of nines does not even fit a long
  // long. The value is compared only where reading succeeds.
  for (const Case& c : whole) {
    long long v = -1;
    EXPECT_EQ(ParseWholeNumber(c.text, -100, 100, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  long long id = 0;
  // The last argument admits hexadecimal, which the table above refuses for "0x10".
  EXPECT_TRUE(ParseWholeNumber("0x0A0000E3", 0, 0xFFFFFFFFLL, &id, true));
  EXPECT_EQ(id, 0x0A0000E3);
  EXPECT_FALSE(ParseWholeNumber("0xZ", 0, 0xFFFFFFFFLL, &id, true));

  const std::pair<const char*, bool> decimals[] = {
      {"1.4", true},  {"2", true},    {".5", true},    {"1.4junk", false}, {"1e0", false},
      {"inf", false}, {"nan", false}, {"1..4", false}, {"", false}};
  for (const auto& [text, ok] : decimals) {
    double v = 0;
    EXPECT_EQ(ParseDecimalNumber(text, &v), ok) << text;
  }
  double v = 0;
  ASSERT_TRUE(ParseDecimalNumber("1.4", &v));
  EXPECT_DOUBLE_EQ(v, 1.4);
}

TEST(CommandLine, VersionLineNamesToolAndVersion) {
  // Searching backwards from position 0 can match only at the start, so the version after the
  // prefix is free to change.
  EXPECT_EQ(VersionLine("tool").rfind("tool (printcore) ", 0), 0u);
}

}  // namespace
}  // namespace cli
