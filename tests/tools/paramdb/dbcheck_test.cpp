// check on damaged copies of the sample database: each fault is reported
// with its key, sub-key and byte offset, and the tool exits non-zero.
#include "dbcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "bytewriter.h"
#include "databasewriter.h"
#include "dbbuild.h"
#include "halftonetables.h"
#include "librarycheck.h"
#include "sampletools.h"
#include "scrambling.h"
#include "tests/support/tempdir.h"

namespace {

using paramdbtest::EntryOf;
using paramdbtest::WithEntry;

// Damages copies of the sample database and expects the report to name the right entry and byte
// offset, first by calling the checking code directly, then through the command and the colour and
// halftone libraries. Small editing functions patch little-endian words or resize an entry;
// expected offsets are then worked out for the file that is checked. For the command, status 0
// means success, 1 a fault in data or files and 2 a usage error. The last test damages seeded
// random places and sends some of the files through a dump and rebuild.
void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
// Low byte first, as in Put32; at() throws if the entry is too short, so a wrong offset in a case
// shows up as an exception, not as a stray write.
void Put16(std::vector<uint8_t>& d, size_t at, uint16_t v) {
  d.at(at) = static_cast<uint8_t>(v);
  d.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

TEST(Check, SampleDatabaseHasNoProblems) {
  const auto report =
      paramdb::CheckDatabase(paramdbtest::SampleDatabase(), paramdb::Unscrambler(), {});
  for (const auto& p : report.problems) ADD_FAILURE() << p.Text();
}

// One kind of damage and the report it must cause. The place of damage and the place of the report
// are separate fields, so a case can expect a fault in one table to be noticed at another; in the
// rows below they coincide.
struct Case {
  const char* what;
  uint32_t key, id;  // entry to damage
  std::function<void(std::vector<uint8_t>&)> edit;
  uint32_t reportKey, reportId;  // where the problem is reported
  int64_t offsetInEntry;         // from the reported entry's first data byte
  const char* message;
};

TEST(Check, FaultsAreNamedByKeySubKeyAndOffset) {
  // Model 1 (kind 1) records are 74 words; record 3 names halftone table 20.
  const std::vector<Case> cases = {
      {"record length below the kind's", 8, 1001, [](auto& d) { Put32(d, 8, 10); }, 8, 1001, 8,
       "record length 10 words"},
      {"records past the table", 8, 1001, [](auto& d) { Put32(d, 4, 1000); }, 8, 1001, 4,
       "do not fit the table"},
      {"record count times length wraps", 8, 1001,
       [](auto& d) {
         // 2^31 records of 2^31 words at 4 bytes each are 2^64 bytes, which is 0 in 64-bit
         // arithmetic, so a plain product would seem to fit. The message must show both numbers
         // unwrapped.
         Put32(d, 4, 1u << 31);
         Put32(d, 8, 1u << 31);
       },
       8, 1001, 4, "2147483648 records of 2147483648 words do not fit the table"},
      {"unknown method code", 8, 1001, [](auto& d) { Put32(d, 12 + 4 + 36, 4u << 15 | 10u << 3); },
       8, 1001, 12, "method code 4 is not known"},
      {"emptied component table", 20, 20, [](auto& d) { d.clear(); }, 20, 20, 0,
       "does not suit method 5"},
      {"grid levels not rising", 16, 201, [](auto& d) { d.at(6 + 2) = d.at(6 + 1); }, 16, 201, 6,
       "grid levels must rise"},
      {"ink table cut short", 16, 200, [](auto& d) { d.erase(d.end() - 100, d.end()); }, 16, 200, 0,
       "ink table holds"},
      {"level list that matching method 3 skips", 16, 102,
       [](auto& d) {
         // A 9-level form 1 table: method 3 reads it with 17 default levels.
         std::vector<uint8_t> t = {0xFF, 0, 0xFF, 0, 1, 9, 0, 32, 64, 96, 128, 160, 192, 224, 255};
         // 15 header bytes and 9 * 9 * 9 * 3 = 2187 grid bytes make 2202; read with 17 levels the
         // table needs 15 + 17 * 17 * 17 * 3 = 14754. The problem is named at byte 15, where the
         // grid starts.
         t.resize(t.size() + 9 * 9 * 9 * 3, 0);
         d = t;
       },
       16, 102, 15, "matching (method 3) table holds 2202 bytes, needs 14754"},
      {"header form", 16, 202, [](auto& d) { d.at(4) = 7; }, 16, 202, 4, "header form 7"},
      {"search data length", 16, 1600, [](auto& d) { Put16(d, 2, 80); }, 16, 1600, 2,
       "record length is not 84"},
      {"container item descriptor", 20, 10, [](auto& d) { Put32(d, 16 + 8, 0x80000000u); }, 20, 10,
       24, "invalid item descriptor"},
      {"dither matrix width", 20, 11, [](auto& d) { Put32(d, 16 + 8 + 4, 16); }, 20, 11, 0,
       "one 8 x 8 plane"},
      {"pair member list", 20, 40, [](auto& d) { d.at(dbwriter::ReadU32(d, 16 + 8 + 4)) = 5; }, 20,
       40, 0, "does not list its own component"},
      {"weight set sums", 20, 30,
       [](auto& d) {
         // HTEDCOFTBL000 item 2 is HTEDCOF000; its item 4 holds the weight sets.
         const uint32_t cof = dbwriter::ReadU32(d, 16 + 2 * 8 + 4);
         // Positions inside a nested container count from that container's own start, so cof is
         // added to reach the byte within the entry.
         const uint32_t sets = cof + dbwriter::ReadU32(d, cof + 16 + 4 * 8 + 4);
         // Adding 1 changes the sum of one weight set, so the sets no longer agree; a 255 would
         // become 0 and change the sum as well.
         d.at(sets) = static_cast<uint8_t>(d.at(sets) + 1);
       },
       20, 30, 0, "weight set 1 has another sum"},
      {"scrambled body damaged", 20, 13, [](auto& d) { Put32(d, 4, 20); }, 20, 13, 4,
       "scrambled body not a multiple of 8"},
  };
  const auto sample = paramdbtest::SampleDatabase();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = WithEntry(sample, c.key, c.id, c.edit);
    // Read from the damaged file, since an edit that shortens or empties an entry can move the
    // data that follows it.
    const auto entries = paramdb::ReadEntries(file);
    const auto report = paramdb::CheckDatabase(file, paramdb::Unscrambler(), {});
    ASSERT_FALSE(report.problems.empty());
    const uint64_t base = EntryOf(entries, c.reportKey, c.reportId).dataOffset;
    bool found = false;
    std::string all;
    for (const auto& p : report.problems) {
      all += p.Text() + "\n";
      // Key, sub-key, offset and text must all match in one and the same problem; further problems
      // are allowed, because one fault can cause several reports.
      found = found || (p.key == c.reportKey && p.subKey == c.reportId &&
                        p.offset == base + static_cast<uint64_t>(c.offsetInEntry) &&
                        p.what.find(c.message) != std::string::npos);
    }
    EXPECT_TRUE(found) << "expected key " << c.reportKey << " sub-key " << c.reportId << " offset "
                       << base + c.offsetInEntry << ": " << c.message << "\ngot:\n"
                       << all;
  }
}

TEST(Check, ReferencesToMissingTablesNameTheRecord) {
  const auto sample = paramdbtest::SampleDatabase();
  dbwriter::DatabaseWriter db;
  for (const auto& e : paramdb::ReadEntries(sample)) {
    // Only the low 16 bits of the sub-key are compared, so the table is left out whatever its
    // upper bits hold.
    if (!(e.key == 20 && (e.subKey & 0xFFFF) == 20)) db.Add(e.key, e.subKey, e.data);
  }
  const auto file = db.Build();
  // Looked up in the rebuilt file, because leaving an entry out may shift the data of the others.
  const auto table = EntryOf(paramdb::ReadEntries(file), 8, 1001);
  const auto report = paramdb::CheckDatabase(file, paramdb::Unscrambler(), {});
  bool found = false;
  for (const auto& p : report.problems) {
    // Record 3 (the dot-history set) of model 1 starts at 12 + 3 * 74 * 4.
    found = found ||
            (p.key == 8 && p.subKey == 1001 && p.offset == table.dataOffset + 12 + 3 * 74 * 4 &&
             p.what.find("halftone table 20 is missing") != std::string::npos);
  }
  EXPECT_TRUE(found);
}

// The data position of the largest entry in the halftone directory (records
// of 12 bytes after the count: key, sub-key, position; the size leads the data).
uint32_t LargestHalftoneEntry(const std::vector<uint8_t>& f) {
  const uint32_t dir = dbwriter::ReadU32(f, 20);
  uint32_t size = 0, largest = 0;
  for (uint32_t i = 0; i < dbwriter::ReadU32(f, dir); ++i) {
    const uint32_t position = dbwriter::ReadU32(f, dir + 4 + 12 * i + 8);
    // Strictly greater, so the first of equally large entries wins; if none has a size above 0 the
    // result is 0.
    if (dbwriter::ReadU32(f, position) > size) {
      size = dbwriter::ReadU32(f, position);
      largest = position;
    }
  }
  return largest;
}

TEST(Check, DirectoryFaults) {
  struct Case {
    const char* why;
    void (*edit)(std::vector<uint8_t>&);
    uint32_t (*offset)(const std::vector<uint8_t>&);  // where the problem is named
    const char* message;
  };
  // The first case claims 0x10000000 records; at 12 bytes each that would be 3,221,225,472 bytes,
  // far past the end of the file.
  const Case cases[] = {
      {"directory past the end", [](auto& f) { Put32(f, dbwriter::ReadU32(f, 16), 0x10000000); },
       [](const auto& f) { return dbwriter::ReadU32(f, 16); }, "runs past the end"},
      // Every record of the halftone directory names the data of its largest
      // entry: a reader copying each entry would hold the file many times over.
      {"entries sharing their data",
       [](auto& f) {
         const uint32_t dir = dbwriter::ReadU32(f, 20);
         // Found before the loop starts, since the loop overwrites the positions that the search
         // reads.
         const uint32_t largest = LargestHalftoneEntry(f);
         for (uint32_t i = 0; i < dbwriter::ReadU32(f, dir); ++i)
           Put32(f, dir + 4 + 12 * i + 8, largest);
       },
       [](const auto& f) { return LargestHalftoneEntry(f); }, "entries overlap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto file = paramdbtest::SampleDatabase();
    const uint32_t offset = c.offset(file);
    c.edit(file);
    const auto report = paramdb::CheckDatabase(file, paramdb::Unscrambler(), {});
    // A broken directory must give a single problem, not one for each record or entry behind it.
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].offset, offset);
    EXPECT_NE(report.problems[0].what.find(c.message), std::string::npos)
        << report.problems[0].what;
  }
}

TEST(Check, JobSaysWhatItSelectsAndLoads) {
  JobSettings job = paramdb::JobFromJson(
      R"({"modelId": 1, "printMode": 4, "adjustMode": 1, "matchingMethod": 3})");
  const auto report =
      paramdb::CheckDatabase(paramdbtest::SampleDatabase(), paramdb::Unscrambler(), job);
  std::string text;
  for (const auto& l : report.lines) text += l + "\n";
  EXPECT_NE(text.find("record 3"), std::string::npos) << text;
  EXPECT_NE(text.find("matching table 102, ink table 201, output channels 6, search data 1602"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("component 5: method 5, 1 bit, 2 levels, table 20"), std::string::npos)
      << text;
  // No set has print mode 99; the check must say so in its first line instead of ending without
  // any.
  job.printMode = 99;
  const auto none =
      paramdb::CheckDatabase(paramdbtest::SampleDatabase(), paramdb::Unscrambler(), job);
  ASSERT_FALSE(none.lines.empty());
  EXPECT_NE(none.lines[0].find("no parameter set"), std::string::npos);
  // Member names are case-sensitive: printmode must be refused rather than dropped without notice.
  EXPECT_THROW(paramdb::JobFromJson(R"({"printmode": 1})"), std::runtime_error);
  // Through the libraries: the joint set needs component initialisation.
  std::vector<paramdb::Problem> failures;
  // Takes the database by path, where CheckDatabase takes its bytes; problems go to failures, and
  // the returned lines describe the library calls.
  const auto lines = paramdb::InitialiseJob(
      PARAMDB_SAMPLE_DB, paramdb::JobFromJson(R"({"modelId": 1, "printMode": 7, "resolutionA": 360,
          "resolutionB": 360, "resolutionC": 360, "resolutionD": 360, "lineWrapEnable": 1, "maxLinePixels": 800})"),
      &failures);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "colour library: WC4Init gives 0, output mode 4");
  EXPECT_EQ(lines[1], "halftone library: HT2InitComponent (a component-group method) gives 260");
  // Status 260 from the component call is not 0, yet it must not be recorded as a failure.
  EXPECT_TRUE(failures.empty());
}

// The command itself: messages on standard output, non-zero exit on a fault,
// --help for every verb, a named place for malformed descriptions.
int RunTool(const std::string& arguments, std::string* output) {
  testsupport::TempDir dir;
  const std::string out = dir.File("out.txt");
  // The shell runs the line, so arguments are split at spaces and paths must not contain any.
  // Standard error joins the file only because it is redirected after standard output; in the
  // reverse order its messages would miss the file.
  const int status =
      std::system((std::string(PARAMDB_TOOL) + " " + arguments + " >" + out + " 2>&1").c_str());
  std::ifstream file(out);
  std::ostringstream text;
  text << file.rdbuf();
  *output = text.str();
  // Without a normal exit there is no status to read; -1 equals none of the expected codes 0, 1
  // and 2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Check, TheCommandLine) {
  testsupport::TempDir dir;
  std::string out;
  EXPECT_EQ(RunTool(std::string("check ") + PARAMDB_SAMPLE_DB, &out), 0) << out;
  const auto bad = WithEntry(paramdbtest::SampleDatabase(), 16, 202, [](auto& d) { d.at(4) = 7; });
  dbwriter::WriteBytes(dir.File("bad.db"), bad);
  EXPECT_EQ(RunTool("check " + dir.File("bad.db"), &out), 1);
  EXPECT_NE(out.find("key 16 sub-key 202 offset"), std::string::npos) << out;
  for (const char* verb : {"build", "dump", "check"}) {
    EXPECT_EQ(RunTool(std::string(verb) + " --help", &out), 0);
    EXPECT_NE(out.find(std::string("usage: paramdb ") + verb), std::string::npos) << out;
  }
  std::ofstream(dir.File("bad.json"))
      << R"({"models": [{"model": 1, "kind": 1, "sets": [{"select": {"printMode": 600}}]}]})";
  EXPECT_EQ(RunTool("build " + dir.File("bad.json") + " -o " + dir.File("x.db"), &out), 1);
  EXPECT_NE(out.find("description.models[0].sets[0].select.printMode: 600 is outside 0 ... 511"),
            std::string::npos)
      << out;
  // A lone brace ends after column 1, so the fault is named at column 2.
  std::ofstream(dir.File("broken.json")) << "{";
  EXPECT_EQ(RunTool("build " + dir.File("broken.json") + " -o " + dir.File("x.db"), &out), 1);
  EXPECT_NE(out.find("broken.json, line 1, column 2: not valid JSON"), std::string::npos) << out;
  EXPECT_EQ(
      RunTool(std::string("dump ") + PARAMDB_SAMPLE_DB + " -o " + dir.File("dump.json"), &out), 0)
      << out;
  EXPECT_EQ(RunTool("build " + dir.File("dump.json") + " -o " + dir.File("again.db"), &out), 0)
      << out;
  // A dump followed by a build must give the sample back byte for byte, which also covers the
  // order and placing of its entries.
  EXPECT_EQ(dbwriter::ReadBytes(dir.File("again.db")), paramdbtest::SampleDatabase());
  EXPECT_EQ(RunTool("frobnicate", &out), 2);

  // Outputs that cannot be written and inputs that cannot be read fail the
  // command with the file named.
  struct Failure {
    const char* why;
    std::string arguments;
    const char* message;
  };
  const std::string dump = std::string("dump ") + PARAMDB_SAMPLE_DB;
  const Failure failures[] = {
      {"missing output directory", dump + " -o /nonexistent/x.json",
       "/nonexistent/x.json: cannot create"},
      {"full disk", dump + " -o /dev/full", "/dev/full: write failed"},
      {"database is a directory", "check " + dir.path(), "Is a directory"},
      {"build into a directory", "build " + dir.File("dump.json") + " -o " + dir.path(),
       "is a directory"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.why);
    EXPECT_EQ(RunTool(f.arguments, &out), 1) << out;
    EXPECT_NE(out.find(f.message), std::string::npos) << out;
  }
  // A failed write leaves no temporary file behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// Build refuses what check would reject, naming the place in the
// description: here a four-ink set given the six-channel ink table.
TEST(Check, BuildRefusesWhatCheckRejects) {
  testsupport::TempDir dir;
  std::string out;
  ASSERT_EQ(
      RunTool(std::string("dump ") + PARAMDB_SAMPLE_DB + " -o " + dir.File("dump.json"), &out), 0)
      << out;
  nlohmann::json description = nlohmann::json::parse(std::ifstream(dir.File("dump.json")));
  description["models"][0]["sets"][0]["color"]["inkLutId"] = 201;
  std::ofstream(dir.File("mismatch.json")) << description.dump();
  // Both messages must hold this text: build puts the place in the description before it, while
  // check reports it for the finished database.
  const std::string why = "record 0: ink table 201 has 6 channels, the set halftones 4 inks";
  EXPECT_EQ(RunTool("build " + dir.File("mismatch.json") + " -o " + dir.File("x.db"), &out), 1);
  EXPECT_NE(out.find("description.models[0].sets[0]: " + why), std::string::npos) << out;
  EXPECT_NE(out.find("not written"), std::string::npos) << out;
  EXPECT_FALSE(std::ifstream(dir.File("x.db")).good());
  // The same database, written by the library directly, is what check rejects.
  paramdb::BuildDatabase(description, "", paramdb::Scrambler()).WriteFile(dir.File("m.db"));
  EXPECT_EQ(RunTool("check " + dir.File("m.db"), &out), 1);
  EXPECT_NE(out.find(why), std::string::npos) << out;
}

// check --job: a jobs file as the sample's is, and a single job; every
// library call that fails is a problem, named with its status.
TEST(Check, JobsThroughTheLibraries) {
  testsupport::TempDir dir;
  std::string out;
  EXPECT_EQ(
      RunTool(std::string("check ") + PARAMDB_SAMPLE_DB + " --job " + PARAMDB_SAMPLE_JOBS, &out), 0)
      << out;
  EXPECT_NE(out.find("job \"6 inks, 1 bit, dot-history error diffusion\":"), std::string::npos)
      << out;
  struct Case {
    const char* job;
    const char* says;
  };
  const Case cases[] = {
      // Resolutions left 0: the halftone methods refuse the job.
      {R"({"modelId": 1, "printMode": 1, "maxLinePixels": 100})",
       "job: HT2Init failed: status -128, ERR_INVALID"},
      // No set has this print mode: neither library starts.
      {R"({"modelId": 1, "printMode": 99})", "job: WC4Init failed: status -128, ERR_INVALID"},
      {R"({"jobs": [{"name": "wide", "job": {"modelId": 1, "printMode": 1, "resolutionA": 360,
           "resolutionB": 360, "resolutionC": 360, "resolutionD": 720, "maxLinePixels": 9}}]})",
       "job \"wide\": HT2Init failed: status -128"},
  };
  for (const Case& c : cases) {
    // Opening truncates the job file of the case before, and the temporary stream closes it before
    // the tool starts.
    std::ofstream(dir.File("job.json")) << c.job;
    EXPECT_EQ(
        RunTool(std::string("check ") + PARAMDB_SAMPLE_DB + " --job " + dir.File("job.json"), &out),
        1)
        << c.job;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(out.find("no problems"), std::string::npos) << out;
  }
}

}  // namespace

namespace {

// Seeded damage anywhere in the tables: check never throws or crashes, and a
// dump keeps every entry's bytes (structured where it can, raw otherwise).
TEST(Check, RandomDamageIsReportedNotFollowed) {
  const auto sample = paramdbtest::SampleDatabase();
  const auto entries = paramdb::ReadEntries(sample);
  // A fixed seed makes each run damage the same places, so a failing round can be repeated.
  std::mt19937 random(2024);
  for (int round = 0; round < 120; ++round) {
    const auto& target = entries[random() % entries.size()];
    if (target.key == 16 && target.data.size() > 4096) continue;  // grids: plain bytes
    auto file = sample;
    // An empty entry would make this a modulo by 0; with 1 the position is the entry's end and the
    // loop below writes nothing.
    const size_t at =
        static_cast<size_t>(target.dataOffset + random() % std::max<size_t>(1, target.data.size()));
    const uint32_t words[] = {0, 1, 0xFFFFFFFFu, 0x80000000u, static_cast<uint32_t>(random())};
    const uint32_t value = words[random() % 5];
    // Stops at the entry's end: damage starting at its last byte changes that byte alone, and the
    // next entry stays as it was.
    for (size_t i = 0; i < 4 && at + i < target.dataOffset + target.data.size(); ++i) {
      file[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    SCOPED_TRACE("round " + std::to_string(round) + " offset " + std::to_string(at));
    paramdb::CheckReport report;
    // What the report says is not judged here, since a changed word may still be valid data; only
    // an exception counts.
    ASSERT_NO_THROW(report = paramdb::CheckDatabase(file, paramdb::Unscrambler(), {}));
    // Rounds 0, 30, 60 and 90 go on to the dump, unless they were skipped above.
    if (round % 30 != 0) continue;  // a dump rebuilds every entry: a few suffice
    std::vector<std::string> notes;
    const auto dump =
        paramdb::DumpDatabase(file, paramdb::Unscrambler(), paramdb::Scrambler(), &notes);
    // Passing the dump through text and back tests what a written file would hold, not just the
    // tree in memory.
    const auto rebuilt = paramdb::ReadEntries(
        paramdb::BuildDatabase(nlohmann::json::parse(dump.dump()), "", paramdb::Scrambler())
            .Build());
    // The reference is the damaged file, not the sample: the damage itself has to survive the dump
    // and rebuild.
    const auto original = paramdb::ReadEntries(file);
    ASSERT_EQ(rebuilt.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i) EXPECT_EQ(rebuilt[i].data, original[i].data) << i;
  }
}

}  // namespace
