/*
 * Measures halftoned planes against the ink amounts they should print, and draws the results side
 * by side. A plane of levels goes through the halftone library, while the same levels read through
 * each component's coverage curve give the target. The dots and the reference dithers are then
 * measured against that one target, so their figures compare directly. Pairs whose dots are kept
 * apart get extra results, as one ink and as single members. WritePage later works from the dots
 * stored in the results.
 */
#include "qualityrun.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "grayramp.h"
#include "libraryhalftone.h"
#include "pngwriter.h"
#include "referencehalftone.h"
#include "rowsource.h"

namespace htquality {

// Level x * 256 / width: at 1024 pixels each level fills 4 columns, from 0 at the left to 255 at
// the right. The percentage of -1 marks the plane as not flat.
TestPlane WedgePlane(int width, int height) {
  TestPlane p{"wedge", width, height, {}, -1};
  p.levels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.levels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(x * 256 / width);
  return p;
}

// The levels stay empty because the level that prints this percentage differs between components;
// RunQuality chooses it from each one's curve.
TestPlane PatchPlane(double percent, int size) {
  char name[32];
  std::snprintf(name, sizeof name, "patch %g %%", percent);
  return {name, size, size, {}, percent};
}

bool PhotoPlane(const std::string& path, int maxSide, TestPlane* plane, std::string* error) {
  std::unique_ptr<dotprint::RowSource> source = dotprint::OpenImage(path, error);
  if (!source) return false;
  const int w = source->width(), h = source->height(), channels = source->channels();
  const int cw = std::min(w, maxSide), ch = std::min(h, maxSide);
  // An 800 x 600 image with a limit of 512 is cut from x = 144 and y = 44. An image smaller than
  // the limit starts at 0 and keeps its size.
  const int x0 = (w - cw) / 2, y0 = (h - ch) / 2;
  std::vector<uint8_t> row(static_cast<size_t>(w) * channels);
  // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole path becomes
  // the name.
  plane->name = path.substr(path.find_last_of('/') + 1);
  plane->width = cw;
  plane->height = ch;
  plane->levels.assign(static_cast<size_t>(cw) * ch, 0);
  // Rows come strictly from the top, so those above the crop are read and dropped; reading stops
  // after the last row needed.
  for (int y = 0; y < h && y < y0 + ch; ++y) {
    if (!source->ReadRows(row.data(), 1)) {
      *error = path + ": " + source->error();
      return false;
    }
    if (y < y0) continue;
    for (int x = 0; x < cw; ++x) {
      const uint8_t* p = &row[static_cast<size_t>(x0 + x) * channels];
      // The weights add up to 256 and 128 rounds the shift, so white gives 255 and with it ink
      // level 0.
      const int luma = channels == 1 ? p[0] : (77 * p[0] + 151 * p[1] + 28 * p[2] + 128) >> 8;
      plane->levels[static_cast<size_t>(y - y0) * cw + x] = static_cast<uint8_t>(255 - luma);
    }
  }
  return true;
}

// Tries all 256 levels, so the curve need not rise steadily. The strict comparison keeps the
// lowest level on a tie: where several levels print no ink, a fraction of 0 gives level 0.
uint8_t LevelFor(const paramdb::CoverageCurve& curve, double fraction) {
  int best = 0;
  for (int i = 1; i < 256; ++i) {
    if (std::abs(curve[static_cast<size_t>(i)] - fraction) <
        std::abs(curve[static_cast<size_t>(best)] - fraction))
      best = i;
  }
  return static_cast<uint8_t>(best);
}

namespace {

// The set's pairs, all joint ones or those kept apart; none when the file's
// directories cannot be read (the catalog came from the same bytes).
std::vector<std::array<int, 2>> PairsOfSet(const std::vector<uint8_t>& database,
                                           const dotprint::CatalogSet& set, bool apartOnly) {
  std::vector<paramdb::FileEntry> entries;
  try {
    entries = paramdb::ReadEntries(database);
  } catch (const std::exception&) {
    return {};
  }
  // Only the halftone fields the pair lookup is given are copied from the catalog; the rest stays
  // zero.
  common::ParamSet params{};
  params.halftone.halftoneTableId = static_cast<uint32_t>(set.halftoneTableId);
  for (size_t c = 0; c < 8; ++c) {
    const dotprint::CatalogComponent& from = set.components[c];
    params.halftone.components[c] = {from.flags,   from.levels,     from.outputBits,
                                     from.tableId, from.methodCode, from.selector};
  }
  std::vector<std::array<int, 2>> pairs;
  for (const auto& pair : apartOnly ? paramdb::PlacementOfSet(entries, params).apart
                                    : paramdb::JointPairsOfSet(entries, params))
    pairs.push_back({static_cast<int>(pair[0]), static_cast<int>(pair[1])});
  return pairs;
}

}  // namespace

std::vector<std::array<int, 2>> PairsKeptApart(const std::vector<uint8_t>& database,
                                               const dotprint::CatalogSet& set) {
  return PairsOfSet(database, set, true);
}

std::vector<std::array<int, 2>> JointPairs(const std::vector<uint8_t>& database,
                                           const dotprint::CatalogSet& set) {
  return PairsOfSet(database, set, false);
}

// Appends to *results plane by plane and, within a plane, job by job; it does not clear the
// vector. On failure it returns at once and results already added remain.
bool RunQuality(const std::vector<uint8_t>& database, const std::vector<JobUnderTest>& jobs,
                const std::vector<TestPlane>& planes, const Viewing& viewing, int onlyComponent,
                std::vector<Result>* results, std::string* error) {
  std::vector<std::vector<std::array<int, 2>>> apart;
  // The pairs depend on the set alone, so they are looked up once per job and not again for each
  // plane.
  for (const JobUnderTest& job : jobs) apart.push_back(PairsKeptApart(database, *job.set));
  for (const TestPlane& plane : planes) {
    for (size_t jobIndex = 0; jobIndex < jobs.size(); ++jobIndex) {
      const JobUnderTest& job = jobs[jobIndex];
      const uint32_t tableId = static_cast<uint32_t>(job.set->halftoneTableId) & 0xFFFF;
      std::vector<paramdb::CoverageCurve> curves(8);
      // Slots 0-7 belong to the components and slot 8 is the plane shared by those without one.
      // For a patch the active components get their own slot; for the wedge and photographs slot 8
      // serves them all.
      std::vector<std::vector<uint8_t>> inputs(9);
      for (int c = 0; c < 8; ++c) {
        if (job.set->components[static_cast<size_t>(c)].outputBits == 0) continue;
        if (!paramdb::ReadCoverageCurve(database, tableId, static_cast<uint32_t>(c),
                                        &curves[static_cast<size_t>(c)], error)) {
          *error = job.name + ": " + *error;
          return false;
        }
        if (plane.patchPercent >= 0) {
          const uint8_t level = LevelFor(curves[static_cast<size_t>(c)], plane.patchPercent / 100);
          inputs[static_cast<size_t>(c)].assign(static_cast<size_t>(plane.width) * plane.height,
                                                level);
        }
      }
      inputs[8] = plane.levels;
      std::vector<ComponentDots> dots;
      if (!HalftoneWithLibrary(job.settings, *job.set, inputs, plane.width, plane.height, &dots,
                               error)) {
        *error = job.name + ", " + plane.name + ": " + *error;
        return false;
      }
      // The target is what the tone curve says each level prints, not the level itself, so the
      // curve's own shape does not count as a halftoning error.
      const auto targetOf = [&](int component) {
        const std::vector<uint8_t>& in =
            plane.patchPercent >= 0 ? inputs[static_cast<size_t>(component)] : inputs[8];
        Plane target(plane.width, plane.height);
        const paramdb::CoverageCurve& curve = curves[static_cast<size_t>(component)];
        for (size_t i = 0; i < in.size(); ++i) target.values[i] = curve[in[i]];
        return target;
      };
      // A pair that keeps its dots apart diffuses the two members' summed
      // amount as one ink of three levels (no dot, one, both), so what the
      // two print together is judged as such beside the members alone: the
      // mean of their dots against the mean of their targets, with the
      // references of three levels on that mean.
      std::vector<ComponentDots> pairSums;
      for (const auto& [first, second] : apart[jobIndex]) {
        if (onlyComponent >= 0 && onlyComponent != first && onlyComponent != second) continue;
        const auto member = [&](int c) {
          return std::find_if(dots.begin(), dots.end(),
                              [c](const ComponentDots& d) { return d.component == c; });
        };
        const auto a = member(first), b = member(second);
        // Two members of two levels each add up to exactly three: no dot, one or both. With more
        // levels the three-level reference would not fit, so such a pair is skipped.
        if (a == dots.end() || b == dots.end() || a->levels != 2 || b->levels != 2) continue;
        ComponentDots sum{first, a->methodCode, a->outputBits, 3, Plane(plane.width, plane.height)};
        // One dot on a pixel gives (1 + 0) / 2 = 0.5 and two give 1, the middle and top of a
        // three-level ink.
        for (size_t i = 0; i < sum.dots.values.size(); ++i)
          sum.dots.values[i] = (a->dots.values[i] + b->dots.values[i]) / 2;
        sum.partner = second;
        pairSums.push_back(std::move(sum));
      }
      // And each member with its partner at no ink, as the ink tables print a
      // light ink alone in the highlights: the pair is then that ink's own
      // error diffusion, judged against Floyd-Steinberg on that ink.
      std::vector<ComponentDots> alone;
      for (const auto& pair : apart[jobIndex]) {
        for (size_t k = 0; k < 2; ++k) {
          const int m = pair[k], other = pair[1 - k];
          if (onlyComponent >= 0 && onlyComponent != m) continue;
          std::vector<std::vector<uint8_t>> without = inputs;
          // The partner needs a plane of zeros, not an empty one: an empty slot would make it
          // print the shared plane of slot 8.
          without[static_cast<size_t>(other)].assign(
              static_cast<size_t>(plane.width) * plane.height, 0);
          std::vector<ComponentDots> run;
          if (!HalftoneWithLibrary(job.settings, *job.set, without, plane.width, plane.height, &run,
                                   error)) {
            *error = job.name + ", " + plane.name + ": " + *error;
            return false;
          }
          for (ComponentDots& d : run) {
            if (d.component != m) continue;
            d.alone = true;
            alone.push_back(std::move(d));
          }
        }
      }
      // Added only now because the loops above search dots by component number. A sum bears its
      // first member's number, and growing the vector would invalidate the iterators held there.
      for (ComponentDots& s : pairSums) dots.push_back(std::move(s));
      for (ComponentDots& a : alone) dots.push_back(std::move(a));
      for (ComponentDots& d : dots) {
        // A pair sum passes whichever member was asked for, as the pairs were already filtered
        // when the sums were made.
        if (onlyComponent >= 0 && d.component != onlyComponent && d.partner < 0) continue;
        Plane target = targetOf(d.component);
        if (d.partner >= 0) {
          const Plane other = targetOf(d.partner);
          for (size_t i = 0; i < target.values.size(); ++i)
            target.values[i] = (target.values[i] + other.values[i]) / 2;
        }
        const int levels = std::max(2, d.levels);
        // Scales the mean to steps between levels: a mean of 0.25 is 0.25 of a step with two
        // levels and 0.5 with three. Planes that are not flat have no single dot frequency and
        // pass 0.
        const double principal =
            plane.patchPercent >= 0 ? PrincipalFrequency(target.Mean() * (levels - 1)) : 0.0;
        const std::string method =
            dotprint::MethodName(d.methodCode) + (d.partner >= 0 ? ", both inks"
                                                  : d.alone      ? ", partner without ink"
                                                                 : "");
        // A braced list is evaluated from left to right, so Measure reads the dots before they are
        // moved out. Putting the dots ahead of the figures would measure an empty plane. After
        // this, d.dots must not be used.
        results->push_back({plane.name, job.name, d.component, method, levels,
                            Measure(d.dots, target, viewing, principal), std::move(d.dots),
                            d.partner});
        // The references are computed anew for each entry of dots, because the target follows that
        // component's curve and level count.
        Plane fs = FloydSteinberg(target, levels);
        results->push_back({plane.name, job.name, -1, "Floyd-Steinberg", levels,
                            Measure(fs, target, viewing, principal), std::move(fs)});
        // The table methods (codes 1, 3, 302, 303) in their own arithmetic.
        const uint32_t code = d.methodCode;
        if (code == 1 || code == 3 || code == 302 || code == 303) {
          const bool swap = code == 3 || code == 303;
          Plane fixed = FloydSteinbergFixed(target, levels, swap);
          results->push_back({plane.name, job.name, -1,
                              swap ? "Floyd-Steinberg, fixed, dot swap" : "Floyd-Steinberg, fixed",
                              levels, Measure(fixed, target, viewing, principal),
                              std::move(fixed)});
          // And in the method's own scan, unless the set prints dot pairs
          // (double width has tables of its own).
          const bool doubleWidth =
              2 * static_cast<int>(job.settings.resolutionA) == job.settings.resolutionC;
          if (!doubleWidth) {
            Plane scan = FloydSteinbergFixedScan(target, levels, swap, d.component);
            results->push_back({plane.name, job.name, -1,
                                swap ? "Floyd-Steinberg, fixed, dot swap, scan"
                                     : "Floyd-Steinberg, fixed, method's scan",
                                levels, Measure(scan, target, viewing, principal),
                                std::move(scan)});
          }
        }
        Plane bayer = Bayer8(target, levels);
        results->push_back({plane.name, job.name, -1, "Bayer 8x8", levels,
                            Measure(bayer, target, viewing, principal), std::move(bayer)});
      }
    }
  }
  return true;
}

bool WritePage(const std::string& path, const std::vector<Result>& results, int crop,
               std::string* error) {
  std::vector<std::string> rowNames;
  // The map sorts by name, so rowNames keeps the order in which the planes first appeared. The
  // pointers refer to the caller's results, which must not change while the page is drawn.
  std::map<std::string, std::vector<const Result*>> rows;
  // The references once per plane and level count: they differ only there.
  std::map<std::string, bool> shown;
  for (const Result& r : results) {
    if (rows.find(r.plane) == rows.end()) rowNames.push_back(r.plane);
    if (r.component < 0) {
      // A key looks like "wedge/Bayer 8x8/2"; the first result with a given key is the one drawn.
      const std::string key = r.plane + "/" + r.method + "/" + std::to_string(r.levels);
      if (shown[key]) continue;
      shown[key] = true;
    }
    rows[r.plane].push_back(&r);
  }
  size_t columns = 0;
  for (const auto& [name, list] : rows) columns = std::max(columns, list.size());
  constexpr int kGap = 4;
  // Each column takes its crop plus a gap on its left, and one more gap closes the right edge:
  // three crops of 128 need 3 * 132 + 4 = 400 pixels.
  const int width = static_cast<int>(columns) * (crop + kGap) + kGap;
  const int height = static_cast<int>(rowNames.size()) * (crop + kGap) + kGap;
  dotprint::PngWriter writer;
  if (!writer.OpenRgb(path, width, height)) {
    *error = writer.error();
    return false;
  }
  std::vector<uint8_t> line(static_cast<size_t>(width) * 3);
  const auto gapRow = [&] {
    std::fill(line.begin(), line.end(), uint8_t{128});
    return writer.WriteRow(line.data());
  };
  bool ok = true;
  for (const std::string& name : rowNames) {
    for (int g = 0; g < kGap; ++g) ok = ok && gapRow();
    for (int y = 0; y < crop; ++y) {
      // Resetting the line to gray leaves the gaps, the missing cells of a shorter row and the
      // area outside a plane smaller than the crop in the background tone.
      std::fill(line.begin(), line.end(), uint8_t{128});
      for (size_t k = 0; k < rows[name].size(); ++k) {
        const Plane& p = rows[name][k]->dots;
        // A 1024 x 128 wedge with a crop of 128 is shown from x = 448 and y = 0; a plane smaller
        // than the crop starts at 0.
        const int x0 = std::max(0, (p.width - crop) / 2), y0 = std::max(0, (p.height - crop) / 2);
        for (int x = 0; x < crop; ++x) {
          if (x0 + x >= p.width || y0 + y >= p.height) continue;
          // Ink is turned into paper brightness: 0 gives 255, 0.5 gives 128 and a full dot 0.
          const auto v = static_cast<uint8_t>(
              std::lround(255.0 * (1.0 - std::clamp(p.at(x0 + x, y0 + y), 0.0, 1.0))));
          uint8_t* px = &line[(static_cast<size_t>(kGap) + k * (crop + kGap) + x) * 3];
          px[0] = px[1] = px[2] = v;
        }
      }
      ok = ok && writer.WriteRow(line.data());
    }
  }
  // The closing gap brings the number of rows written to exactly the height given to OpenRgb. Once
  // a write has failed, `ok` stops the remaining ones and the writer's error is reported below.
  for (int g = 0; g < kGap; ++g) ok = ok && gapRow();
  if (!ok || !writer.Close()) {
    *error = writer.error();
    return false;
  }
  return true;
}

}  // namespace htquality
