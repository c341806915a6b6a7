// paramdb: builds, dumps and checks parameter database files.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "databasewriter.h"
#include "dbbuild.h"
#include "dbcheck.h"
#include "dbdump.h"
#include "jsonnode.h"
#include "librarycheck.h"
#include "scrambling.h"

namespace {

constexpr const char* kUsage =
    "usage: paramdb build DESCRIPTION.json -o FILE.db\n"
    "       paramdb dump FILE.db [-o DESCRIPTION.json]\n"
    "       paramdb check FILE.db [--job JOB.json]\n"
    "       paramdb VERB --help\n";

constexpr const char* kBuildHelp =
    "usage: paramdb build DESCRIPTION.json -o FILE.db\n"
    "Writes the parameter database described by DESCRIPTION.json (printer models\n"
    "and their parameter sets, colour tables, halftone tables; see\n"
    "docs/paramdb-schema.md). Relative ICC profile paths are read from the\n"
    "description's directory. A malformed description is reported with its place.\n";
constexpr const char* kDumpHelp =
    "usage: paramdb dump FILE.db [-o DESCRIPTION.json]\n"
    "Prints the whole database as a JSON description (to standard output, or to\n"
    "the file given with -o); building that description gives the file again.\n"
    "Entries the schema cannot express are kept as raw bytes, with a note on\n"
    "standard error.\n";
constexpr const char* kCheckHelp =
    "usage: paramdb check FILE.db [--job JOB.json]\n"
    "Loads every entry as the libraries read it and prints each problem as\n"
    "'key K sub-key S offset O: what', then, when the file is sound, initialises\n"
    "the colour and the halftone library with every parameter set. With --job,\n"
    "also says which parameter set\n"
    "the job (JobSettings fields by name, as JSON) selects and which tables it\n"
    "loads. Exits 1 when there is a problem.\n";

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool WantsHelp(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

// Positional argument and the value of one option; anything else is an error.
bool ParseArgs(const std::vector<std::string>& args, const std::string& option, std::string* input,
               std::string* value) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == option) {
      if (i + 1 >= args.size()) return false;
      *value = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return false;
    } else if (input->empty()) {
      *input = args[i];
    } else {
      return false;
    }
  }
  return !input->empty();
}

int Build(const std::vector<std::string>& args) {
  std::string input, output;
  if (!ParseArgs(args, "-o", &input, &output) || output.empty()) {
    std::cerr << kBuildHelp;
    return 2;
  }
  nlohmann::json description;
  try {
    description = nlohmann::json::parse(ReadText(input));
  } catch (const nlohmann::json::parse_error& e) {
    std::cerr << "paramdb: " << input << ": " << e.what() << "\n";
    return 1;
  }
  const std::string dir = std::filesystem::path(input).parent_path().string();
  const auto db = paramdb::BuildDatabase(description, dir, paramdb::Scrambler());
  db.WriteFile(output);
  return 0;
}

int Dump(const std::vector<std::string>& args) {
  std::string input, output;
  if (!ParseArgs(args, "-o", &input, &output)) {
    std::cerr << kDumpHelp;
    return 2;
  }
  const auto file = dbwriter::ReadBytes(input);
  std::vector<std::string> notes;
  const auto description =
      paramdb::DumpDatabase(file, paramdb::Unscrambler(), paramdb::Scrambler(), &notes);
  if (paramdb::BuildDatabase(nlohmann::json::parse(description.dump()), "", paramdb::Scrambler())
          .Build() != file) {
    notes.push_back(
        "the file's layout differs from the writer's: a build of this dump holds the same entries "
        "in another layout");
  }
  for (const auto& n : notes) std::cerr << "paramdb: " << input << ": " << n << "\n";
  const std::string text = paramdb::PrettyJson(description);
  if (output.empty()) {
    std::cout << text;
  } else {
    std::ofstream(output, std::ios::binary) << text;
  }
  return 0;
}

int Check(const std::vector<std::string>& args) {
  std::string input, jobPath;
  if (!ParseArgs(args, "--job", &input, &jobPath)) {
    std::cerr << kCheckHelp;
    return 2;
  }
  const auto file = dbwriter::ReadBytes(input);
  std::optional<JobSettings> job;
  if (!jobPath.empty()) job = paramdb::JobFromJson(ReadText(jobPath));
  auto report = paramdb::CheckDatabase(file, paramdb::Unscrambler(), job);
  // Only a structurally sound file goes through the libraries.
  if (report.problems.empty()) report.problems = paramdb::InitialiseEverySet(input);
  for (const auto& p : report.problems) std::cout << input << ": " << p.Text() << "\n";
  for (const auto& line : report.lines) std::cout << line << "\n";
  if (job && report.problems.empty()) {
    for (const auto& line : paramdb::InitialiseJob(input, *job)) std::cout << line << "\n";
  }
  if (report.problems.empty()) std::cout << input << ": no problems\n";
  return report.problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string verb = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (verb == "--help" || verb == "-h") {
    std::cout << kUsage;
    return 0;
  }
  const char* help = verb == "build"   ? kBuildHelp
                     : verb == "dump"  ? kDumpHelp
                     : verb == "check" ? kCheckHelp
                                       : nullptr;
  if (help == nullptr) {
    std::cerr << "paramdb: unknown verb \"" << verb << "\"\n" << kUsage;
    return 2;
  }
  if (WantsHelp(args)) {
    std::cout << help;
    return 0;
  }
  try {
    if (verb == "build") return Build(args);
    if (verb == "dump") return Dump(args);
    return Check(args);
  } catch (const std::exception& e) {
    std::cerr << "paramdb: " << e.what() << "\n";
    return 1;
  }
}
