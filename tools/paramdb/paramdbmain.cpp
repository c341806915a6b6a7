// paramdb: builds, dumps and checks parameter database files.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "calibrate.h"
#include "commandline.h"
#include "databasewriter.h"
#include "dbbuild.h"
#include "dbcheck.h"
#include "dbdump.h"
#include "dbvalidate.h"
#include "grayramp.h"
#include "jobfile.h"
#include "jsonnode.h"
#include "librarycheck.h"
#include "outputfiles.h"
#include "scrambling.h"
#include "toolguard.h"
#include "verbs.h"

namespace {

constexpr const char* kBuildHelp =
    "usage: paramdb build DESCRIPTION.json -o FILE.db\n"
    "Writes the parameter database described by DESCRIPTION.json (printer models\n"
    "and their parameter sets, colour tables, halftone tables; see\n"
    "docs/paramdb-schema.md). Relative ICC profile paths are read from the\n"
    "description's directory. A malformed description is reported with its place,\n"
    "and so is anything 'paramdb check' would find in the database: then nothing\n"
    "is written.\n"
    "DESCRIPTION.json may be - for standard input.\n"
    "  -o, --output FILE.db   the database to write (required)\n"
    "  -h, --help             this text\n";
constexpr const char* kDumpHelp =
    "usage: paramdb dump FILE.db [-o DESCRIPTION.json]\n"
    "Prints the whole database as a JSON description (to standard output, or to\n"
    "the file given with -o); building that description gives the file again.\n"
    "FILE.db may be - for standard input.\n"
    "Entries the schema cannot express are kept as raw bytes, with a note on\n"
    "standard error.\n"
    "  -o, --output FILE      write the description there (- or none: standard output)\n"
    "  -h, --help             this text\n";
constexpr const char* kCheckHelp =
    "usage: paramdb check FILE.db [--job JOB.json]\n"
    "Loads every entry as the libraries read it and prints each problem as\n"
    "'key K sub-key S offset O: what', then, when the file is sound, initialises\n"
    "the colour and the halftone library with every parameter set. With --job,\n"
    "also says which parameter set the job selects and which tables it loads,\n"
    "and initialises both libraries with it; a call that fails is a problem.\n"
    "JOB.json is one job (JobSettings fields by name) or a jobs file like\n"
    "sample-jobs.json ({\"jobs\": [{\"name\": ..., \"job\": {...}}, ...]}), whose\n"
    "jobs are checked in turn. Warns when a colour set's gray ramp leaves the\n"
    "neutral by more than 3 in a* or b* or takes more than 300 % ink (paramdb\n"
    "grayramp shows the ramps and takes a description's own limits). Exits 1\n"
    "when there is a problem.\n"
    "  -j, --job JOB.json     also check this job\n"
    "  -h, --help             this text\n";

std::string ReadText(const std::string& path) {
  // Opened as binary so that line ends reach the parser unchanged and its byte positions fit the
  // file.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  // An empty file sets the fail bit of the string stream, as nothing was inserted; the result is
  // then simply an empty string.
  text << file.rdbuf();
  return text.str();
}

// Reads to the end of the input, so it can be used only once per run. Dump takes binary database
// bytes through it, Build takes JSON text.
std::string ReadStandardInput() {
  std::ostringstream text;
  text << std::cin.rdbuf();
  return text.str();
}

// What a verb's command line gave: its one operand and the value of its one
// option, or a help request.
struct VerbArgs {
  // Empty means that no operand was given; "-" is kept as it stands and interpreted by each verb.
  std::string input;
  // Empty means that the option was absent, since ParseVerb refuses an empty value.
  std::string value;
  bool help = false;
};

// Parses a verb's words: -h/--help, one operand, one option with a value
// (short letter and long name). On a usage error prints the message and one
// hint, and returns 2 in *exitCode.
bool ParseVerb(const char* verb, const std::vector<std::string>& args, char letter,
               const char* name, VerbArgs* out, int* exitCode) {
  // The callback below receives the short letter as its key, so a verb's own option cannot use
  // 'h'.
  const std::vector<cli::OptionDef> options = {{"help", 'h', false}, {name, letter, true}};
  std::string error;
  const bool parsed = cli::ParseCommandLine(
      args, options,
      [out](int key, const std::string& value, std::string* why) {
        if (key == 'h') {
          out->help = true;
        } else if (value.empty()) {
          *why = "expects a file name";
          return false;
        } else {
          // A repeated option overwrites the earlier value, unlike a second operand, which is an
          // error.
          out->value = value;
        }
        return true;
      },
      [out](const std::string& operand, std::string* why) {
        if (!out->input.empty()) {
          *why = "one database at a time: \"" + out->input + "\", then \"" + operand + "\"";
          return false;
        }
        out->input = operand;
        return true;
      },
      &error);
  // Set only when parsing succeeded, so that a message from the parser is not overwritten.
  if (parsed && !out->help && out->input.empty()) error = "names no file";
  // A help request outweighs a missing operand and any error found after it. For "dump --help" the
  // function returns true with input empty, so callers must test help before they use input.
  if ((!parsed || out->input.empty()) && !out->help) {
    std::cerr << "paramdb " << verb << ": " << error << "\n(paramdb " << verb
              << " --help shows the usage)\n";
    *exitCode = 2;
    return false;
  }
  return true;
}

// Parses, builds and validates entirely in memory and opens the output last, so a malformed or
// rejected description leaves an existing output file as it was. Returns 2 for a usage error, 1
// for a rejected database or a failed write; unreadable input and malformed JSON leave as
// exceptions.
int Build(const std::vector<std::string>& args) {
  VerbArgs a;
  int code = 0;
  if (!ParseVerb("build", args, 'o', "output", &a, &code)) return code;
  // The comma operator prints the text and then yields 0 as the exit code.
  if (a.help) return std::cout << kBuildHelp, 0;
  if (a.value.empty()) {
    std::cerr << "paramdb build: option --output (the database to write) is required\n"
                 "(paramdb build --help shows the usage)\n";
    return 2;
  }
  const std::string& input = a.input;
  toolsupport::NoteInput(input == "-" ? "standard input" : input);
  const std::string& output = a.value;
  const nlohmann::json description =
      paramdb::ParseJsonText(input == "-" ? ReadStandardInput() : ReadText(input),
                             input == "-" ? "standard input" : input);
  // "specs/x.json" gives "specs"; a bare file name and "-" both give an empty string.
  const std::string dir = std::filesystem::path(input).parent_path().string();
  const auto db = paramdb::BuildDatabase(description, dir, paramdb::Scrambler());
  const auto problems = paramdb::ValidateDatabase(db.Build());
  for (const auto& p : problems) {
    // Gives the place in the description, which the user can edit, and in brackets the position in
    // the database, as check would print it.
    std::cerr << "paramdb: " << input << ": " << paramdb::PlaceInDescription(description, p) << ": "
              << p.what << " (" << p.Text() << ")\n";
  }
  if (!problems.empty()) {
    std::cerr << "paramdb: " << output << " not written: 'paramdb check' would reject it\n";
    return 1;
  }
  const std::vector<uint8_t> bytes = db.Build();
  std::string error;
  // The string is only a container for bytes here: built from a range, it keeps zero bytes.
  if (!toolsupport::WriteWholeFile(output, std::string(bytes.begin(), bytes.end()), &error)) {
    std::cerr << "paramdb: " << error << "\n";
    return 1;
  }
  return 0;
}

int Dump(const std::vector<std::string>& args) {
  VerbArgs a;
  int code = 0;
  if (!ParseVerb("dump", args, 'o', "output", &a, &code)) return code;
  if (a.help) return std::cout << kDumpHelp, 0;
  // From here on input is a name for messages. Whether to read standard input is decided by
  // a.input, which still holds "-".
  const std::string input = a.input == "-" ? "standard input" : a.input;
  toolsupport::NoteInput(input);
  // Maps "-" to empty, so that both ways of asking for standard output take the same branch below.
  const std::string output = a.value == "-" ? "" : a.value;
  std::vector<uint8_t> file;
  if (a.input == "-") {
    const std::string bytes = ReadStandardInput();
    file.assign(bytes.begin(), bytes.end());
  } else {
    file = dbwriter::ReadBytes(input);
  }
  std::vector<std::string> notes;
  nlohmann::ordered_json description;
  try {
    description = paramdb::DumpDatabase(file, paramdb::Unscrambler(), paramdb::Scrambler(), &notes);
  } catch (const std::exception& e) {
    // Adds the file's name, which DumpDatabase is not given.
    throw std::runtime_error(input + ": " + e.what());
  }
  // Checks the round trip: the description is written as text, parsed again, built and compared
  // byte for byte with the file. Going through text also converts the ordered JSON type into the
  // plain one that BuildDatabase is given elsewhere. A difference adds a note and leaves the exit
  // code alone.
  if (paramdb::BuildDatabase(nlohmann::json::parse(description.dump()), "", paramdb::Scrambler())
          .Build() != file) {
    notes.push_back(
        "the file's layout differs from the writer's: a build of this dump holds the same entries "
        "in another layout");
  }
  // Notes go to standard error, so that a description on standard output stays valid JSON.
  for (const auto& n : notes) std::cerr << "paramdb: " << input << ": " << n << "\n";
  const std::string text = paramdb::PrettyJson(description);
  std::string error;
  if (output.empty()) {
    // Output is buffered, so a full disk or a closed pipe may show only at the flush.
    if (!(std::cout << text).flush()) error = "standard output: write failed";
  } else {
    toolsupport::WriteWholeFile(output, text, &error);
  }
  if (!error.empty()) {
    std::cerr << "paramdb: " << error << "\n";
    return 1;
  }
  return 0;
}

// Runs in two stages: the structural check of the whole file, then each job in turn.
// CheckDatabase's lines are printed for every job, even on a faulty file, but the libraries are
// started only when the structure has no problems. Returns 1 if either stage found a problem.
int Check(const std::vector<std::string>& args) {
  VerbArgs a;
  int code = 0;
  if (!ParseVerb("check", args, 'j', "job", &a, &code)) return code;
  if (a.help) return std::cout << kCheckHelp, 0;
  const std::string& input = a.input;
  toolsupport::NoteInput(input == "-" ? "standard input" : input);
  const std::string& jobPath = a.value;
  if (input == "-") {
    // The libraries open the database by its name, so check needs one.
    std::cerr << "paramdb check: the database must be a file, not standard input (the libraries "
                 "open it by name)\n(paramdb check --help shows the usage)\n";
    return 2;
  }
  const auto file = dbwriter::ReadBytes(input);
  // Jobs are read before anything is printed, so a malformed jobs file ends the run without half a
  // report.
  std::vector<paramdb::NamedJob> jobs;
  if (!jobPath.empty()) {
    try {
      jobs = paramdb::JobsFromJson(ReadText(jobPath));
    } catch (const std::exception& e) {
      throw std::runtime_error(jobPath + ": " + e.what());
    }
  }
  auto problems = paramdb::ValidateDatabase(file, input);
  for (const auto& p : problems) std::cout << input << ": " << p.Text() << "\n";
  // Fixed before the loop, because failed jobs are added to the same list. Testing
  // problems.empty() inside the loop would let one failing job stop the library calls for all jobs
  // after it.
  const bool sound = problems.empty();
  for (const auto& job : jobs) {
    if (!job.name.empty()) std::cout << "job \"" << job.name << "\":\n";
    // Taking the data member directly keeps the temporary result alive for the whole loop; a
    // function returning a reference to it would not.
    for (const auto& line :
         paramdb::CheckDatabase(file, paramdb::Unscrambler(), job.settings).lines)
      std::cout << line << "\n";
    if (!sound) continue;
    std::vector<paramdb::Problem> failures;
    for (const auto& line : paramdb::InitialiseJob(input, job.settings, &failures))
      std::cout << line << "\n";
    for (auto& f : failures) {
      // InitialiseJob's texts start with "job: ", and substr(3) keeps everything from the colon
      // on. For a job named "draft", "job: HT2Init failed" becomes "job "draft": HT2Init failed".
      // A single job has no name and keeps its text.
      if (!job.name.empty()) f.what = "job \"" + job.name + "\"" + f.what.substr(3);
      std::cout << input << ": " << f.Text() << "\n";
      // Counts towards the exit code and suppresses the "no problems" line.
      problems.push_back(f);
    }
  }
  if (problems.empty()) std::cout << input << ": no problems\n";
  // Gray ramp warnings come only after a run without problems, and they do not change the exit
  // code.
  if (problems.empty()) paramdb::WarnGrayRamps(input);
  // Tested before the exit code is chosen: a report that could not be written must not end in 0.
  if (!std::cout.flush()) {
    std::cerr << "paramdb: standard output: write failed\n";
    return 1;
  }
  return problems.empty() ? 0 : 1;
}

// The verbs: name, the usage line, what runs it.
struct Verb {
  const char* name;
  const char* usage;
  paramdb::VerbFunction run;
};
// The table drives the usage text, the verb lookup and the list in the error message, so a new
// verb needs only a row here. The order of the rows is the order shown to the user.
constexpr Verb kVerbs[] = {
    {"build", "build DESCRIPTION.json -o FILE.db", Build},
    {"dump", "dump FILE.db [-o DESCRIPTION.json]", Dump},
    {"check", "check FILE.db [--job JOB.json]", Check},
    {"grayramp", "grayramp FILE.db [--limits DESCRIPTION.json]", paramdb::GrayRampVerb},
    {"calibrate", "calibrate DESCRIPTION.json --measured WEDGE.ti3 --tone-table ID -o NEW.json",
     paramdb::Calibrate},
    {"ppd", "ppd FILE.db [--model N] [--database PATH] > printer.ppd", paramdb::PpdVerb},
};

std::string Usage() {
  std::string text;
  // Both prefixes are 15 characters long, which lines up the verbs under each other.
  for (const Verb& v : kVerbs)
    text += (text.empty() ? "usage: paramdb " : "       paramdb ") + std::string(v.usage) + "\n";
  return text + "       paramdb VERB --help\n       paramdb --version\n";
}

int Run(int argc, char** argv) {
  // Without arguments this is empty, matches no verb and ends in the "names no verb" message.
  const std::string first = argc >= 2 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::cout << Usage();
    return 0;
  }
  if (first == "--version") {
    std::cout << cli::VersionLine("paramdb") << "\n";
    return 0;
  }
  const Verb* verb = nullptr;
  for (const Verb& v : kVerbs) {
    // The names in the table differ, so at most one row matches and the loop needs no early exit.
    if (first == v.name) verb = &v;
  }
  if (verb == nullptr) {
    std::string names;
    for (const Verb& v : kVerbs) names += (names.empty() ? "" : ", ") + std::string(v.name);
    std::cerr << "paramdb: "
              << (first.empty()     ? "names no verb"
                  : first[0] == '-' ? "unknown option \"" + first + "\""
                                    : "unknown verb \"" + first + "\"")
              << " (the verbs: " << names << ")\n(paramdb --help shows the usage)\n";
    return 2;
  }
  toolsupport::DiscardOutputsOnExit();
  // A verb was found, so argc is at least 2 and argv + 2 is at most the end of the arguments. The
  // verb itself is left out: "paramdb dump x.db" passes only "x.db".
  return verb->run(std::vector<std::string>(argv + 2, argv + argc));
}

}  // namespace

int main(int argc, char** argv) {
  // Verbs report unreadable files and malformed descriptions by throwing, and Run catches nothing,
  // so it is handed to GuardedMain instead of being called directly.
  return toolsupport::GuardedMain("paramdb", [&] { return Run(argc, argv); });
}
