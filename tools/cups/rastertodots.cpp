// rastertodots: the CUPS filter that prints a queue's raster pages with the
// colour and halftone libraries, as dotprint does, and hands the dots on as
// raster pages.
//   rastertodots job-id user title copies options [file]
// Job settings come from the queue's PPD (its defaults and the job's
// options), the resolution of each page from its header; the PPD names the
// database. Messages go to stderr with the spooler's prefixes; only whole
// pages reach stdout.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "paramsetcatalog.h"
#include "ppdjob.h"
#include "rasterjob.h"

namespace {

volatile std::sig_atomic_t cancelled = 0;
int wakeUp[2] = {-1, -1};  // written to on SIGTERM, so a blocked read returns

extern "C" void OnTerminate(int) {
  cancelled = 1;
  const char byte = 1;
  (void)!write(wakeUp[1], &byte, 1);
}

// Reads the input but gives up as soon as the job is cancelled, whichever
// thread the signal reaches.
ssize_t ReadInput(void* context, unsigned char* buffer, size_t length) {
  const int fd = *static_cast<int*>(context);
  for (;;) {
    if (cancelled != 0) return -1;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeUp[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (cancelled != 0) return -1;
    const ssize_t got = read(fd, buffer, length);
    if (got >= 0 || errno != EINTR) return got;
  }
}

constexpr const char* kUsage = "Usage: rastertodots job-id user title copies options [file]\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "ERROR: %s\n", message.c_str());
  return 1;
}

// Everything the filter opens, closed on every way out.
struct Job {
  int input = 0;
  ppd_file_t* ppd = nullptr;
  int optionCount = 0;
  cups_option_t* options = nullptr;
  ~Job() {
    if (options != nullptr) cupsFreeOptions(optionCount, options);
    if (ppd != nullptr) ppdClose(ppd);
    if (input > 0) close(input);
  }
};

int Run(int argc, char** argv) {
  Job job;
  if (argc == 7) {
    job.input = open(argv[6], O_RDONLY);
    if (job.input < 0) return Fail(std::string(argv[6]) + ": cannot open: " + std::strerror(errno));
  }
  const char* ppdPath = std::getenv("PPD");
  if (ppdPath == nullptr) return Fail("no PPD: the spooler sets PPD to the queue's PPD file");
  job.ppd = ppdOpenFile(ppdPath);
  if (job.ppd == nullptr) {
    int line = 0;
    const ppd_status_t status = ppdLastError(&line);
    return Fail(std::string(ppdPath) + ": line " + std::to_string(line) + ": " +
                ppdErrorString(status));
  }
  ppdMarkDefaults(job.ppd);
  job.optionCount = cupsParseOptions(argv[5], 0, &job.options);
  {
    // The IPP attributes that choose a set are read by ReadJob; libcups'
    // own mapping of them would only mark the PPD's colour model and presets.
    cups_option_t* marked = nullptr;
    int count = 0;
    for (int i = 0; i < job.optionCount; ++i) {
      const std::string name = job.options[i].name;
      if (name == "print-quality" || name == "print-color-mode" || name == "media-type") continue;
      count = cupsAddOption(job.options[i].name, job.options[i].value, count, &marked);
    }
    cupsMarkOptions(job.ppd, count, marked);
    cupsFreeOptions(count, marked);
  }

  ppd_attr_t* database = ppdFindAttr(job.ppd, printopts::kDatabaseKeyword, nullptr);
  if (database == nullptr || database->value == nullptr || *database->value == '\0') {
    return Fail(std::string(ppdPath) + " names no database (*" + printopts::kDatabaseKeyword +
                "); make the PPD with paramdb ppd");
  }
  const std::filesystem::path databasePath(database->value);
  dotprint::Catalog catalog;
  std::string error;
  if (!dotprint::ReadCatalog(databasePath.string(), &catalog, &error)) return Fail(error);
  const int modelId = job.ppd->model_number;
  const dotprint::CatalogModel* model = nullptr;
  for (const dotprint::CatalogModel& m : catalog.models) {
    if (m.modelId == modelId) model = &m;
  }
  if (model == nullptr) {
    return Fail(databasePath.string() + " has no model " + std::to_string(modelId) +
                " (*cupsModelNumber of the PPD)");
  }

  printopts::Request request;
  dotprint::RasterJob raster;
  if (!printopts::ReadJob(job.ppd, job.optionCount, job.options, *model, &request, &raster.options,
                          &error)) {
    return Fail(error);
  }
  const dotprint::CatalogSet* set = printopts::FindSet(*model, request, &error);
  if (set == nullptr) return Fail(error);
  raster.options.setId = set->identifier;
  raster.catalog = &catalog;
  raster.databaseName = databasePath.filename().string();
  raster.databaseDir = databasePath.parent_path().string();
  raster.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  raster.cancelled = [] { return cancelled != 0; };
  raster.pageDone = [](int page, const dotprint::RowSource& source,
                       const dotprint::JobChoice& choice, const dotprint::PipelineResult& result,
                       std::string*) {
    const dotprint::StageTimes& t = result.seconds;
    std::fprintf(stderr,
                 "DEBUG: page %d: %d x %d pixels, set 0x%08X, %zu inks, %.2f s (busy seconds: "
                 "read %.2f, convert %.2f, halftone %.2f, output %.2f)\n",
                 page, source.width(), source.height(), choice.set->identifier,
                 result.components.size(), t.total, t.read, t.convert, t.halftone, t.output);
    std::fprintf(stderr, "PAGE: %d 1\n", page);
    return true;
  };

  dotprint::RasterInput in(job.input, ReadInput, &job.input);
  if (!in.Open(&error)) return Fail(error);
  dotprint::RasterPageStream out(1);
  const int pages = dotprint::PrintRasterStream(&in, &out, raster, &error);
  if (cancelled != 0) {
    std::fprintf(stderr, "INFO: cancelled; the pages before were printed whole\n");
    return 1;
  }
  if (pages < 0) return Fail(error);
  std::fprintf(stderr, "INFO: %d page(s) printed\n", pages);
  return 0;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// libcups keeps the cache it builds for media, sides and colour-mode options
// in cupsMarkOptions without a way to free it; the sanitizer builds of the
// filter would otherwise fail every such job. Without frame pointers in
// libcups the leak's stack may show only its cupsAddOption call.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_ppdCacheCreateWithPPD\nleak:cupsAddOption\n";
}
#endif

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("%s%s", kUsage,
                "CUPS filter: reads CUPS or PWG raster (8-bit RGB, sRGB, gray), prints\n"
                "every page with the colour and halftone libraries and the database the\n"
                "queue's PPD names (PPD environment variable), and writes the dots as\n"
                "CUPS raster pages to standard output. Made for queues whose PPD comes\n"
                "from paramdb ppd; see paramdb ppd --help for the options.\n");
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("rastertodots %s\n", PRINTCORE_VERSION);
    return 0;
  }
  if (argc < 6 || argc > 7) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  if (pipe(wakeUp) != 0) {
    std::perror("ERROR: pipe");
    return 1;
  }
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  setbuf(stderr, nullptr);
  return Run(argc, argv);
}
