// Joint two-component error diffusion: the pair-table and tone-curve checks,
// the state the set-up builds, and the six kernels against a plain per-pixel
// evaluation of the same rules.
#include "halftone/methods/pairdiffusion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "dotrune.h"
#include "halftone/methoddescriptor.h"
#include "halftone/methods/directionpattern.h"
#include "halftone/registry.h"
#include "halftone/tablecontainer.h"
#include "halftonetables.h"
#include "tests/halftone/halftonefixture.h"
#include "weightfixtures.h"

namespace {

using dotrune::CommonParams;
using dotrune::ComponentParams;
using dotrune::pairdiffusion::ErrorRow;
using dotrune::pairdiffusion::PairDiffusionState;
using weightfixtures::Bytes;
using weightfixtures::WeightSet;

// Not a multiple of 4 or 8, so the last byte of a full line is only partly used at one and two
// bits per pixel.
constexpr int32_t kMaxPixels = 70;
// Status of a refused table, parameter or band call. Missing data gives -108 instead.
constexpr int32_t kInvalid = -128;

// Point i is i times top / 255, in whole numbers: 4080 gives steps of 16 and ends on 4080. A top
// that is not a multiple of 255 would end short of it.
std::vector<int16_t> LinearCurve(int32_t top) {
  std::vector<int16_t> points(256);
  for (int32_t i = 0; i < 256; ++i) points[i] = static_cast<int16_t>(top / 255 * i);
  return points;
}

// One member's tables in plain form. The defaults pass the checks of the set-up, so a test changes
// just what it is about. A narrow noise table is stored in signed bytes, so its values must fit
// -128 to 127 unless wideNoise is set.
struct MemberConfig {
  uint8_t component = 0;
  int32_t noiseWidth = 1;
  int32_t noiseHeight = 1;
  std::vector<int16_t> noise = {0};
  bool wideNoise = false;
  std::vector<WeightSet> sets = {{8, 4, 2, 2}};
  std::vector<uint8_t> map = std::vector<uint8_t>(256, 0);
  // b output codes need 2 b + 1 strictly increasing values. Code i prints with value V at index 2
  // i + 1, and the first and last entries bound the values that are looked up.
  std::vector<int16_t> outputs = {-128, 0, 128, 255, 383};  // B0 V0 B1 V1 B2
  int32_t curveTop = 4080;
  std::vector<int16_t> curve = LinearCurve(4080);
  bool dummyGrid = false;
  std::vector<std::vector<int16_t>> axes = {{0, 255}, {0, 255}};
  // One byte per member for each grid cell, with member 0's axis index running fastest: the pairs
  // (0,0), (1,0), (0,1), (1,1) make each member print exactly when its own index is 1.
  std::vector<uint8_t> cells = {0, 0, 1, 0, 0, 1, 1, 1};
  std::vector<int8_t> thresholds = std::vector<int8_t>(512, 0);  // combined form only
  int32_t combined = 0;                                          // combined form: item 2
};

// list[0] names the primary, the member whose state holds the rows and does the work; list[1]
// names the secondary. The member configurations follow the list, not the component numbers.
struct PairConfig {
  int32_t form = 0;  // 0 = "HTEDSEPTBL000", 1 = "HTEDSEPTBL001"
  uint8_t list[2] = {0, 2};
  MemberConfig member[2];
  int32_t outputBits = 1;
  int32_t levels = 2;
  uint32_t flags = 0;
  int32_t componentCount = 4;
  bool doubleWidth = false;
  int32_t lineWrap = 0;
};

Bytes GridContainer(const MemberConfig& m) {
  if (m.dummyGrid) return dbwriter::ContainerBuilder("HTBINGRIDDUM000").Build();
  std::vector<uint8_t> counts;
  std::vector<int16_t> points;
  // The axes are stored end to end, with their lengths in a separate array: two axes {0, 255}
  // become counts 2, 2 and points 0, 255, 0, 255.
  for (const auto& axis : m.axes) {
    counts.push_back(static_cast<uint8_t>(axis.size()));
    points.insert(points.end(), axis.begin(), axis.end());
  }
  return dbwriter::ContainerBuilder("HTBINGRID000")
      .Int(static_cast<int32_t>(m.axes.size()))
      .Int(0)
      .ArrayU8(counts)
      .ArrayS16(points)
      .ArrayU8(m.cells)
      .Build();
}

// The header states the number of codes, not of values: five values are two codes.
Bytes OutputContainer(const std::vector<int16_t>& values) {
  return dbwriter::ContainerBuilder("HTTHANDE0000")
      .Int(static_cast<int32_t>(values.size() / 2))
      .Int(0)
      .ArrayS16(values)
      .Build();
}

// Builds member j's own table. Both members' tables carry the same list, by which the set-up
// recognises the pair.
Bytes PairTable(const PairConfig& config, int32_t j) {
  const MemberConfig& m = config.member[j];
  Bytes noise;
  if (m.wideNoise) {
    noise = weightfixtures::WideNoiseContainer(m.noiseWidth, m.noiseHeight, m.noise);
  } else {
    std::vector<int8_t> narrow(m.noise.begin(), m.noise.end());
    noise = weightfixtures::NoiseContainer(m.noiseWidth, m.noiseHeight, narrow);
  }
  // The list comes first in both forms. After it the forms differ in the order and number of
  // items, so an item index valid in one is not valid in the other.
  const std::vector<uint8_t> list = {config.list[0], config.list[1]};
  if (config.form == 0) {
    return dbwriter::ContainerBuilder("HTEDSEPTBL000")
        .ArrayU8(list)
        .Container(noise)
        .Container(weightfixtures::WeightContainer(m.sets, m.map))
        .Container(weightfixtures::LevelThresholdContainer(std::vector<int8_t>(256, 3)))
        .Container(OutputContainer(m.outputs))
        .Container(GridContainer(m))
        .Build();
  }
  dbwriter::ContainerBuilder table("HTEDSEPTBL001");
  table.ArrayU8(list)
      .Int(m.combined)
      .Container(noise)
      .Container(weightfixtures::WeightContainer(m.sets, m.map))
      .Container(OutputContainer(m.outputs));
  // With a non-zero item 2 the table ends after the output values: neither thresholds nor grid
  // follow.
  if (m.combined == 0) {
    table
        .Container(dbwriter::ContainerBuilder("HTTHRESHOLD002")
                       .Int(static_cast<int32_t>(m.thresholds.size() / 256))
                       .Int(0)
                       .ArrayS8(m.thresholds)
                       .Build())
        .Container(GridContainer(m));
  }
  return table.Build();
}

// The tables of a pair as the frame hands them over: validated containers in
// the component parameters, started in component order.
class PairJob {
 public:
  // Keeps the curve set and both tables as members, because the parameters receive bare pointers
  // to them. Tests may change the bytes in place through table() and curveSet() between
  // construction and Init.
  explicit PairJob(const PairConfig& config) : config_(config) {
    std::vector<Bytes> curves;
    for (const MemberConfig& m : config.member) {
      curves.push_back(weightfixtures::CurveContainer(m.component, m.curveTop, m.curve));
    }
    curveSet_ = weightfixtures::CurveSet(curves);
    Validate(curveSet_);
    common_.componentCount = config.componentCount;
    common_.resolutionA = 360;
    common_.resolutionB = 360;
    common_.resolutionC = config.doubleWidth ? 720 : 360;
    common_.resolutionD = 360;
    common_.inputBits = 8;
    common_.maxPixels = kMaxPixels;
    common_.lineWrap = config.lineWrap;
    // A recognisable start value: the state copies it, and the first band call replaces it with
    // the step it is given.
    common_.pixelStep = -128;
    common_.halftoneTableBlock.data = curveSet_.data();
    for (int32_t j = 0; j < 2; ++j) {
      tables_[j] = PairTable(config, j);
      Validate(tables_[j]);
      // The table exists, but components_ has eight entries, so a list value of 8 or more must not
      // be used as an index here.
      if (config.list[j] >= 8) continue;  // a list the method must refuse
      ComponentParams& p = components_[config.list[j]];
      p.outputBits = config.outputBits;
      p.levels = config.levels;
      p.flags = config.flags;
      p.componentTableBlock.data = tables_[j].data();
    }
  }
  ~PairJob() {
    // Runs over all eight blocks, those that were never started included.
    for (common::MemBlock& state : states_) (void)dotrune::kJointDiffusion.release(&state);
  }

  // initGroup for both members, lower component first; the first failure.
  int32_t Init() {
    // Goes by component number and not by list order: for the list {5, 1} component 1 is started
    // first, though 5 is the primary.
    for (int32_t c = 0; c < 8; ++c) {
      if (c != config_.list[0] && c != config_.list[1]) continue;
      const int32_t status =
          dotrune::kJointDiffusion.initGroup(c, &common_, components_, &states_[c]);
      if (status != 0) return status;
    }
    return 0;
  }
  int32_t InitComponent(int32_t c) {
    return dotrune::kJointDiffusion.initGroup(c, &common_, components_, &states_[c]);
  }
  // binarizeGroup for both members, in component order, as the frame calls it.
  int32_t Binarize(const uint8_t* const* srcs, uint8_t* const* dsts, int32_t* ends, int32_t* starts,
                   int32_t line, int16_t srcStep) {
    // Makes one call per member, as for any group method. The primary's call halftones both lines
    // and the secondary's returns 0 without doing anything, so the pair is not diffused twice.
    for (int32_t c = 0; c < 8; ++c) {
      if (c != config_.list[0] && c != config_.list[1]) continue;
      const int32_t status = dotrune::kJointDiffusion.binarizeGroup(srcs, dsts, ends, starts, line,
                                                                    srcStep, &states_[c]);
      if (status != 0) return status;
    }
    return 0;
  }
  // Null until initGroup has succeeded for that component, and null again to the tests after a
  // refusal.
  PairDiffusionState* state(int32_t c) { return static_cast<PairDiffusionState*>(states_[c].data); }
  PairDiffusionState* primary() { return state(config_.list[0]); }
  CommonParams& common() { return common_; }
  ComponentParams* components() { return components_; }
  // The bytes the parameters point at, for tests that damage them in place.
  Bytes& table(int32_t j) { return tables_[j]; }
  Bytes& curveSet() { return curveSet_; }

 private:
  static void Validate(Bytes& bytes) {
    ASSERT_EQ(dotrune::ValidateContainer(bytes.data(), bytes.size()), 0);
  }
  PairConfig config_;
  Bytes curveSet_;
  Bytes tables_[2];
  CommonParams common_{};
  ComponentParams components_[8]{};
  common::MemBlock states_[8]{};
};

// Plain evaluation of one band call, pixel by pixel, from the table contents
// (and the expanded curves of the state, which have their own tests).
class PairReference {
 public:
  PairReference(const PairConfig& config, const PairDiffusionState& state) : config_(config) {
    for (int32_t j = 0; j < 2; ++j) {
      const MemberConfig& m = config.member[j];
      Member& r = members_[j];
      // The expanded curve is copied, so the reference does not depend on the state after
      // construction.
      const auto* curve = static_cast<const uint16_t*>(state.members[j].curve.data.data);
      r.curve.assign(curve, curve + 256);
      r.fracBits = state.members[j].curve.fracBits;
      // The shift is the base-2 logarithm of the weight sum, 16 giving 4. It is taken from the
      // first set, so a member's sets must all have the same sum.
      int32_t sum = m.sets[0][0] + m.sets[0][1] + m.sets[0][2] + m.sets[0][3];
      r.shift = 0;
      while ((1 << r.shift) < sum) ++r.shift;
      // Pixel x has slot x + 2. The two spare slots on each side take the error that a run at the
      // edge of the line sends to x - 2 d and x + d.
      r.row.assign(static_cast<size_t>(state.maxPixels) + 4, 0);
    }
    // The grid and thresholds come from the last table that carries them.
    grid_ = &config.member[0];
    // A real grid in the second table wins over the first one's. The pointer leads into the
    // caller's config, which must outlive the reference.
    if (!config.member[1].dummyGrid) grid_ = &config.member[1];
    // In the separate form the joint thresholds are zero, although the tables built above carry a
    // threshold container filled with 3.
    thresholds_.assign(512, 0);
    if (config.form == 1) thresholds_ = config.member[1].thresholds;
  }

  const std::vector<int16_t>& row(int32_t j) const { return members_[j].row; }

  // src/dst per member; a null src is white input with no output.
  void Run(const uint8_t* const src[2], int32_t srcStep, uint8_t* const dst[2], int32_t lo,
           int32_t hi, int32_t line, bool rightToLeft) {
    const int32_t d = rightToLeft ? -1 : 1;
    // hi is exclusive, so a right-to-left run starts at hi - 1.
    const int32_t first = rightToLeft ? hi - 1 : lo;
    const int32_t count = hi - lo;
    // Per member: c is the error carried to the next pixel; p1 and p2 collect the error for the
    // slots one and two steps behind until these are complete; h1 and h2 are the fractions of the
    // last two pixels.
    int32_t c[2], p1[2] = {}, p2[2] = {}, h1[2] = {}, h2[2] = {}, prev[2], err[2] = {};
    WeightSet w[2] = {};
    auto input = [&](int32_t j, int32_t x) -> int32_t {
      return src[j] == nullptr ? 0 : src[j][x * srcStep];
    };
    for (int32_t j = 0; j < 2; ++j) {
      // The run starts with the error stored just before its first pixel, read before this run can
      // overwrite it. The previous input is set to the first pixel's own, so the first mean equals
      // that input.
      c[j] = members_[j].row[first - d + 2];
      prev[j] = members_[j].curve[input(j, first)];
    }
    for (int32_t n = 0; n < count; ++n) {
      const int32_t x = first + d * n;
      int32_t in[2], cv[2], a[2], index[2];
      for (int32_t j = 0; j < 2; ++j) {
        Member& r = members_[j];
        in[j] = input(j, x);
        cv[j] = r.curve[in[j]];
        // Errors count in units of 2^-shift levels and curve values in 2^-fracBits, so the error
        // sum is scaled up first. With shift 4 and four fraction bits the factor is 1: an error
        // sum of 80 and a curve value of 1600 make 1680, or level 105.
        const int32_t acc = (r.row[x + 2] + c[j]) * (1 << (r.fracBits - r.shift)) + h2[j] + cv[j];
        // Moving h1 into h2 after h2 was used means that a pixel receives the fraction left two
        // pixels earlier, not by its neighbour.
        h2[j] = h1[j];
        h1[j] = acc & ((1 << r.fracBits) - 1);
        // Rounds towards minus infinity, which matches the non-negative fraction: with four
        // fraction bits -1 splits into level -1 and fraction 15.
        a[j] = acc >> r.fracBits;
      }
      // One threshold is shared by both members and chosen by the sum of their inputs. The shift
      // uses member 0's fraction bits for both, so a member 1 with more of them can push the index
      // past 511; hence the limit.
      const int32_t t = thresholds_[std::min((cv[0] + cv[1]) >> members_[0].fracBits, 511)];
      for (int32_t j = 0; j < 2; ++j) {
        const MemberConfig& m = config_.member[j];
        // The weight set depends on the mean of this input and the previous one: with four
        // fraction bits 1600 and 1632 give 3232 >> 5 = 101.
        const int32_t level = std::min((prev[j] + cv[j]) >> (members_[j].fracBits + 1), 255);
        w[j] = m.sets[m.map[level]];
        prev[j] = cv[j];
        // The noise is a tile repeated across the page, placed by the line number and x, not by
        // the start of the run.
        int32_t noise = m.noise[(line % m.noiseHeight) * m.noiseWidth + x % m.noiseWidth];
        noise = std::clamp(noise, -128, 127);
        // The value is held between the first and last output bounds before the lookup, so large
        // errors cannot reach axis points outside them.
        const int32_t v =
            std::clamp(a[j] - noise - t, int32_t{m.outputs.front()}, int32_t{m.outputs.back()});
        index[j] = Nearest(grid_->axes[j], v);
      }
      for (int32_t j = 0; j < 2; ++j) {
        const MemberConfig& m = config_.member[j];
        const int32_t low = (1 << config_.outputBits) - 1;
        // Both axis indexes select one cell and j picks the member's byte in it: with four points
        // on axis 0, indexes 3 and 2 lead to cell 2 * 4 + 3 = 11, bytes 22 and 23. That is how
        // each member's dot depends on the other.
        const int32_t cell = grid_->cells[2 * (index[1] * grid_->axes[0].size() + index[0]) + j];
        // Input 0 prints nothing, whatever the grid says; bits above the output depth are dropped.
        const int32_t code = in[j] == 0 ? 0 : (cell & low);
        if (dst[j] != nullptr) SetPixel(dst[j], x, code);
        // The error is measured from a, before noise, threshold and bounds. Those influence the
        // choice of code but do not add to the ink total.
        err[j] = a[j] - m.outputs[2 * code + 1];
        std::vector<int16_t>& row = members_[j].row;
        // The slot two steps back is complete now: it holds weight 3 of this error, weight 2 of
        // the one before and weight 1 of its own pixel. Since writing trails reading by two
        // pixels, a single row can serve the old line and the new one.
        row[x - 2 * d + 2] = static_cast<int16_t>(w[j][3] * err[j] + p1[j]);
        p1[j] = static_cast<int16_t>(w[j][2] * err[j] + p2[j]);
        p2[j] = static_cast<int16_t>(w[j][1] * err[j]);
        // Weight 0 stays on this line and goes to the next pixel.
        c[j] = static_cast<int16_t>(w[j][0] * err[j]);
      }
    }
    const int32_t last = first + d * (count - 1);
    for (int32_t j = 0; j < 2; ++j) {
      std::vector<int16_t>& row = members_[j].row;
      // After the run, the slots still open are closed as if the last error were repeated for two
      // more pixels: the slot behind the last pixel gets weight 3 on top, and the last pixel's
      // slot weights 2 and 3.
      row[last - d + 2] = static_cast<int16_t>(w[j][3] * err[j] + p1[j]);
      row[last + 2] = static_cast<int16_t>((w[j][2] + w[j][3]) * err[j] + p2[j]);
      // The carry has no pixel left on this line, so it is kept in the slot beyond the run.
      row[last + d + 2] = static_cast<int16_t>(c[j]);
    }
  }

  void ResetRows() {
    for (Member& r : members_) std::fill(r.row.begin(), r.row.end(), 0);
  }

 private:
  struct Member {
    std::vector<uint16_t> curve;
    int32_t fracBits = 0;
    int32_t shift = 0;
    std::vector<int16_t> row;
  };

  // Index of the nearest axis point; a tie goes to the upper one.
  static int32_t Nearest(const std::vector<int16_t>& points, int32_t v) {
    int32_t best = 0;
    for (int32_t i = 1; i < static_cast<int32_t>(points.size()); ++i) {
      // Less-or-equal lets a later point win a tie: on {0, 128} the value 64 gives index 1. The
      // points must be in increasing order for that to be the upper one.
      if (std::abs(points[i] - v) <= std::abs(points[best] - v)) best = i;
    }
    return best;
  }

  void SetPixel(uint8_t* dst, int32_t x, int32_t code) const {
    const int32_t bits = config_.outputBits;
    const int32_t perByte = 8 / bits;
    // The leftmost pixel takes the highest bits: pixel 5 at two bits is the second of its byte,
    // shift 8 - 2 * 2 = 4, mask 0x30.
    const int32_t shift = 8 - bits * (x % perByte + 1);
    const int32_t mask = ((1 << bits) - 1) << shift;
    dst[x / perByte] = static_cast<uint8_t>((dst[x / perByte] & ~mask) | (code << shift));
  }

  PairConfig config_;
  Member members_[2];
  const MemberConfig* grid_;
  std::vector<int8_t> thresholds_;
};

struct KernelCase {
  const char* name;
  int32_t form;
  int32_t outputBits;
  int32_t levels;
  int32_t codes;  // b output values per member
  bool doubleWidth;
  int32_t top1;    // M of member 1's curve
  int32_t shift1;  // member 1's weight sets sum to 2^shift1
  uint8_t list0;
  uint8_t list1;
};

// GoogleTest finds this overload for its messages and prints the case name in place of the
// struct's bytes.
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

class PairKernelTest : public testing::TestWithParam<KernelCase> {};

std::vector<int16_t> RandomOutputs(std::mt19937& rng, int32_t codes) {
  // B0 V0 B1 … V(b−1) Bb, strictly increasing inside −128 … 383.
  std::vector<int32_t> values;
  // Stays one inside both bounds, so that -128 and 383 can be added at the ends without a
  // duplicate. 2 b - 1 drawn values and the two bounds make the 2 b + 1 a table needs.
  std::uniform_int_distribution<int32_t> v(-127, 382);
  while (static_cast<int32_t>(values.size()) < 2 * codes - 1) {
    const int32_t x = v(rng);
    if (std::find(values.begin(), values.end(), x) == values.end()) values.push_back(x);
  }
  std::sort(values.begin(), values.end());
  std::vector<int16_t> out = {-128};
  for (const int32_t x : values) out.push_back(static_cast<int16_t>(x));
  out.push_back(383);
  return out;
}

std::vector<int16_t> RandomAxis(std::mt19937& rng, int32_t count) {
  std::vector<int16_t> points;
  std::uniform_int_distribution<int32_t> v(-128, 384);
  // Draws again on a duplicate, since axis points must be strictly increasing. The top value 384
  // is still a legal point.
  while (static_cast<int32_t>(points.size()) < count) {
    const auto x = static_cast<int16_t>(v(rng));
    if (std::find(points.begin(), points.end(), x) == points.end()) points.push_back(x);
  }
  std::sort(points.begin(), points.end());
  return points;
}

// Every kernel (depth × direction), both table forms, members with different
// fraction bits, 8- and 16-bit noise: over consecutive lines with random
// ranges per member (the pair runs over their union), the output lines, the
// written-back ranges and both error rows match the plain evaluation.
TEST_P(PairKernelTest, MatchesPlainEvaluation) {
  const KernelCase& k = GetParam();
  // The seed comes from the case's own parameters, so each case can be repeated alone with the
  // same data.
  std::mt19937 rng(77 + k.outputBits * 13 + k.form * 7 + k.top1 + k.list0);
  PairConfig config;
  config.form = k.form;
  config.list[0] = k.list0;
  config.list[1] = k.list1;
  config.outputBits = k.outputBits;
  config.levels = k.levels;
  config.doubleWidth = k.doubleWidth;
  config.componentCount = 8;
  const int32_t counts[2] = {5, 4};
  std::uniform_int_distribution<int32_t> byte(0, 255);
  for (int32_t j = 0; j < 2; ++j) {
    MemberConfig& m = config.member[j];
    m.component = config.list[j];
    // Member 0 keeps a weight sum of 16 while member 1's varies, so the two can need different
    // scalings of their error sums within one run.
    const int32_t shift = j == 0 ? 4 : k.shift1;
    m.sets.clear();
    for (int32_t i = 0; i < 3; ++i) m.sets.push_back(weightfixtures::RandomWeightSet(rng, shift));
    std::uniform_int_distribution<int32_t> setOf(0, 2);
    for (uint8_t& s : m.map) s = static_cast<uint8_t>(setOf(rng));
    m.curveTop = j == 0 ? 4080 : k.top1;
    // Member 1 has 40 points, so its curve has to be interpolated; member 0 gives all 256 points.
    m.curve = weightfixtures::RandomCurve(rng, m.curveTop, j == 0 ? 256 : 40);
    m.outputs = RandomOutputs(rng, k.codes);
    // Tiles of 5 by 3 and 6 by 2 repeat at different places, so mixing up the members' noise
    // positions would show.
    m.noiseWidth = j == 0 ? 5 : 6;
    m.noiseHeight = j == 0 ? 3 : 2;
    m.wideNoise = j == 1;
    // The wide table goes beyond the signed byte range on purpose, so that the clamping of 16-bit
    // noise takes part.
    std::uniform_int_distribution<int32_t> noise(j == 0 ? -20 : -300, j == 0 ? 20 : 300);
    m.noise.clear();
    for (int32_t i = 0; i < m.noiseWidth * m.noiseHeight; ++i) {
      m.noise.push_back(static_cast<int16_t>(noise(rng)));
    }
    m.thresholds = weightfixtures::RandomBytes(rng, 512, -40, 40);
    m.axes = {RandomAxis(rng, counts[0]), RandomAxis(rng, counts[1])};
    m.cells.clear();
    std::uniform_int_distribution<int32_t> code(0, k.codes - 1);
    for (int32_t i = 0; i < 2 * counts[0] * counts[1]; ++i) {
      // Bits above the field are ignored.
      m.cells.push_back(static_cast<uint8_t>(code(rng) | ((byte(rng) << k.outputBits) & 0xFF)));
    }
  }
  // The secondary's table keeps the primary's grid in the separate form.
  config.member[1].dummyGrid = k.form == 0;

  PairJob job(config);
  ASSERT_EQ(job.Init(), 0);
  PairReference reference(config, *job.primary());

  constexpr int16_t kStep = 4;
  // An entry of 0 means right to left, any other left to right. The row is chosen by the primary's
  // component number and repeats after four lines.
  const uint8_t* row = dotrune::DirectionRow(config.list[0]);
  const int32_t lines[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10};
  int32_t lastLine = 0;
  for (const int32_t line : lines) {
    SCOPED_TRACE(testing::Message() << "line " << line);
    std::vector<uint8_t> pixels(kMaxPixels * kStep);
    // Makes white pixels far more frequent than chance would, since input 0 has a rule of its own.
    for (uint8_t& v : pixels) v = static_cast<uint8_t>(byte(rng) < 30 ? 0 : byte(rng));
    std::vector<uint8_t> fast[2], plain[2];
    for (int32_t j = 0; j < 2; ++j) {
      fast[j].resize(kMaxPixels);
      for (uint8_t& v : fast[j]) v = static_cast<uint8_t>(byte(rng));
      // Both sides begin with the same random background, so pixels outside the run are compared
      // too.
      plain[j] = fast[j];
    }
    const uint8_t* srcs[8] = {};
    uint8_t* dsts[8] = {};
    int32_t starts[8] = {}, ends[8] = {};
    // Start values that leave hi below lo when neither member has a range.
    int32_t lo = kMaxPixels + 1, hi = -1;
    for (int32_t j = 0; j < 2; ++j) {
      const int32_t c = config.list[j];
      srcs[c] = pixels.data() + j;  // member j's byte inside each pixel
      dsts[c] = fast[j].data();
      starts[c] = std::uniform_int_distribution<int32_t>(0, kMaxPixels)(rng);
      ends[c] = std::uniform_int_distribution<int32_t>(starts[c], kMaxPixels)(rng);
      if (line == 4) ends[c] = starts[c];  // both empty
      // An empty range does not widen the union, wherever its start lies.
      if (starts[c] != ends[c]) lo = std::min(lo, starts[c]), hi = std::max(hi, ends[c]);
    }
    ASSERT_EQ(job.Binarize(srcs, dsts, ends, starts, line, kStep), 0);

    if (line != lastLine + 1) reference.ResetRows();
    lastLine = line;
    if (hi > lo) {
      const uint8_t* refSrc[2] = {pixels.data(), pixels.data() + 1};
      uint8_t* const refDst[2] = {plain[0].data(), plain[1].data()};
      reference.Run(refSrc, kStep, refDst, lo, hi, line, row[line & 3] == 0);
      for (int32_t j = 0; j < 2; ++j) {
        // Checked only for a non-empty union; otherwise the ranges are left as they were given.
        EXPECT_EQ(starts[config.list[j]], lo);
        EXPECT_EQ(ends[config.list[j]], hi);
      }
    }
    for (int32_t j = 0; j < 2; ++j) {
      ASSERT_EQ(fast[j], plain[j]) << "member " << j << " range " << lo << " " << hi;
      const int16_t* errors = ErrorRow(job.primary(), j);
      // Compares the spare slots at both ends as well, since they carry error into the next line.
      ASSERT_EQ(std::vector<int16_t>(errors, errors + kMaxPixels + 4), reference.row(j));
    }
  }
}

// clang-format off
const KernelCase kKernelCases[] = {
    // name                   form bits levels codes double top1  shift1 list
    {"OneBitSeparate",          0,   1,   2,     2,   false, 4080,  4,    0, 2},
    {"OneBitCombined",          1,   1,   2,     2,   false, 4080,  6,    5, 1},
    {"TwoBitSeparate",          0,   2,   4,     4,   false, 8160,  6,    1, 3},
    {"TwoBitCombinedWideE",     1,   2,   3,     3,   false, 8160,  3,    3, 6},
    {"FourBitSeparate",         0,   4,  16,    16,   false, 1020,  5,    4, 7},
    {"FourBitCombined",         1,   4,   9,    12,   false,  255,  2,    6, 2},
    {"DoubleWidth",             1,   2,   3,     4,   true,  2040,  4,    2, 0},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Kernels, PairKernelTest, testing::ValuesIn(kKernelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Set-up

// A pair of components 0 and 2 whose tables pass every check.
PairConfig GoodPair() {
  // The component numbers are set to match the default list {0, 2}; the curve set is built from
  // them, and a member without a curve is refused.
  PairConfig config;
  config.member[0].component = 0;
  config.member[1].component = 2;
  return config;
}

struct CurveCase {
  const char* name;
  int32_t top;
  int32_t points;
  WeightSet weights;
  int32_t fracBits;  // expected e; -1 = refused
};

// Expansion of member 0's curve: P points spread over the 256 input bytes in
// segments of floor(255 / (P − 1)) entries, scaled to 2^-e levels.
TEST(PairSetUp, CurveExpansion) {
  // clang-format off
  const CurveCase kCases[] = {
      // name                 M     P    weights          e
      {"Eighteen",           4080,  18, {8, 4, 2, 2},     4},
      {"Seventeen",          4080,  17, {8, 4, 2, 2},     4},
      {"Full",               4080, 256, {8, 4, 2, 2},     4},
      {"WideCurve",          8160,  52, {8, 4, 2, 2},     5},
      {"FineWeights",        1020,  86, {32, 16, 8, 8},   6},
      {"InputBitsFloor",      255,  35, {2, 1, 1, 0},     2},
      {"OnePoint",           4080,   1, {8, 4, 2, 2},     4},
      {"NoPoints",           4080,   0, {8, 4, 2, 2},    -1},
      {"TopNotScaleOf255",   4000,  18, {8, 4, 2, 2},    -1},
  };
  // clang-format on
  std::mt19937 rng(5);
  for (const CurveCase& c : kCases) {
    SCOPED_TRACE(c.name);
    PairConfig config = GoodPair();
    config.member[0].curveTop = c.top;
    config.member[0].curve =
        c.points == 0 ? std::vector<int16_t>{} : weightfixtures::RandomCurve(rng, c.top, c.points);
    config.member[0].sets = {c.weights};
    PairJob job(config);
    if (c.fracBits < 0) {
      EXPECT_EQ(job.Init(), kInvalid);
      EXPECT_EQ(job.primary(), nullptr);
      continue;
    }
    ASSERT_EQ(job.Init(), 0);
    const auto& member = job.primary()->members[0];
    EXPECT_EQ(member.curve.fracBits, c.fracBits);
    EXPECT_EQ(member.curve.fracMask, (1 << c.fracBits) - 1);
    EXPECT_EQ(member.curve.entries, 256);
    int32_t sum = c.weights[0] + c.weights[1] + c.weights[2] + c.weights[3];
    // The state keeps the extra scaling the error sums need: fraction bits minus the logarithm of
    // the weight sum. For the 8160 curve with a sum of 16 that is 5 - 4 = 1.
    EXPECT_EQ(member.extraShift, c.fracBits - (sum == 16 ? 4 : sum == 64 ? 6 : 2));
    const auto* entries = static_cast<const uint16_t*>(member.curve.data.data);
    // p is the number of fraction bits in the curve as stored, 4 for 4080. The loop ends because
    // the accepted tops here are 255 times a power of two; 4000 was refused above.
    int32_t p = 0;
    while ((255 << p) != c.top) ++p;
    // Brings a point to the state's scale. The accepted cases use the larger of p and the weight
    // shift: 1020 has p = 2 and a weight sum of 64 needs 6, so points are multiplied by 16.
    const auto scaled = [&](int32_t k) { return config.member[0].curve[k] << (c.fracBits - p); };
    // The segment length is rounded down: 18 points give 255 / 17 = 15 and fill the range, 17
    // points give 255 / 16 = 15 as well and end at 240.
    const int32_t step = c.points > 1 ? 255 / (c.points - 1) : 0;
    EXPECT_EQ(entries[0], scaled(0));
    for (int32_t i = 1; i < 256; ++i) {
      // With 15 entries per segment, entry 15 has k = 1 and m = 15, which is point 1 itself, and
      // entry 16 has k = 2 and m = 1. With a single point k is 1 at once, past the last point, so
      // the entry is 0.
      const int32_t k = step == 0 ? c.points : (i - 1) / step + 1;  // segment ending on point k
      const int32_t m = step == 0 ? 0 : (i - 1) % step + 1;
      const int32_t expected =
          k >= c.points ? 0 : scaled(k - 1) + (scaled(k) - scaled(k - 1)) * m / step;
      ASSERT_EQ(entries[i], expected) << "entry " << i;
    }
    if (c.points == 18) {
      EXPECT_EQ(entries[15], scaled(1));
      EXPECT_EQ(entries[255], scaled(17));
    }
    if (c.points == 17) {
      // Point 16 lies at 16 * 15 = 240. The entries after it are not extended with the last value
      // but stay 0.
      EXPECT_EQ(entries[240], scaled(16));
      for (int32_t i = 241; i < 256; ++i) EXPECT_EQ(entries[i], 0);
    }
  }
}

// Each value −128 … 383 goes to the nearest axis point, a tie to the upper one.
TEST(PairSetUp, LevelMaps) {
  PairConfig config = GoodPair();
  for (MemberConfig& m : config.member) {
    m.axes = {{0, 128, 255}, {0, 255}};
    // 3 by 2 cells with one byte per member: the cell count must match the axes or the pair is
    // refused.
    m.cells = std::vector<uint8_t>(12, 1);
  }
  PairJob job(config);
  ASSERT_EQ(job.Init(), 0);
  const auto& members = job.primary()->members;
  for (int32_t v = -128; v <= 383; ++v) {
    SCOPED_TRACE(v);
    // The map is indexed from -128. The middle of 0 and 128 is 64, a tie that goes up to index 1;
    // the middle of 128 and 255 is 191.5, so index 2 starts at 192.
    EXPECT_EQ(members[0].levelMap[v + 128], v < 64 ? 0 : v < 192 ? 1 : 2);
    EXPECT_EQ(members[1].levelMap[v + 128], v < 128 ? 0 : 1);
  }
}

// The grid comes from the last member table that carries a real one.
TEST(PairSetUp, GridFromTheLastRealTable) {
  PairConfig config = GoodPair();
  config.member[0].axes = {{0, 100, 255}, {0, 255}};
  config.member[0].cells = {0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0};
  config.member[1].dummyGrid = true;
  {
    PairJob job(config);
    ASSERT_EQ(job.Init(), 0);
    // Three points on axis 0 can come only from member 0's table here; the second half of the test
    // expects two, from member 1's.
    EXPECT_EQ(job.primary()->grid.counts[0], 3);
    EXPECT_EQ(job.primary()->grid.counts[1], 2);
  }
  config.member[1].dummyGrid = false;
  config.member[1].axes = {{0, 255}, {0, 255}};
  config.member[1].cells = {1, 1, 0, 1, 1, 0, 0, 0};
  {
    PairJob job(config);
    ASSERT_EQ(job.Init(), 0);
    EXPECT_EQ(job.primary()->grid.counts[0], 2);
    const auto* cells = static_cast<const uint8_t*>(job.primary()->grid.cells.data);
    // One-bit codes are replicated over the byte.
    EXPECT_EQ(cells[0], 0xFF);
    EXPECT_EQ(cells[2], 0x00);
  }
  config.member[0].dummyGrid = true;
  config.member[1].dummyGrid = true;
  PairJob none(config);
  EXPECT_EQ(none.Init(), kInvalid);
}

TEST(PairSetUp, MemberListsAndRoles) {
  // The separate form needs increasing members; the combined form names the
  // primary first, whichever is lower.
  PairConfig config = GoodPair();
  // Component 5 must lie inside the job, or the refusal below would have another cause than the
  // order of the list.
  config.componentCount = 6;
  config.list[0] = 5;
  config.list[1] = 1;
  config.member[0].component = 5;
  config.member[1].component = 1;
  {
    PairJob job(config);
    EXPECT_EQ(job.Init(), kInvalid);
  }
  config.form = 1;
  {
    PairJob job(config);
    ASSERT_EQ(job.Init(), 0);
    EXPECT_EQ(job.state(5)->role, 0);
    EXPECT_EQ(job.state(1)->role, 1);
    // The state's members are arranged by role and not by number: index 0 is the primary, here
    // component 5.
    EXPECT_EQ(job.primary()->members[0].component, 5);
    EXPECT_EQ(job.primary()->members[1].component, 1);
    // Direction row 5 mod 4 = 1.
    const auto* pattern = static_cast<const uint8_t*>(job.primary()->directionPattern.data);
    EXPECT_EQ(std::vector<uint8_t>(pattern, pattern + 4), (std::vector<uint8_t>{0, 1, 1, 0}));
    // A component that is in neither place of its table's list.
    job.components()[3].componentTableBlock = job.components()[5].componentTableBlock;
    common::MemBlock other{};
    // Component 3 borrows component 5's table, whose list is {5, 1}, so it has no role in the
    // pair.
    EXPECT_EQ(dotrune::kJointDiffusion.initGroup(3, &job.common(), job.components(), &other),
              kInvalid);
    EXPECT_EQ(other.data, nullptr);
  }
  config.list[0] = 1;
  config.member[0].component = 1;
  PairJob same(config);
  // Both list entries are now 1; a component cannot be paired with itself.
  EXPECT_EQ(same.InitComponent(1), kInvalid);
}

// Each member's table names the pair; tables naming it differently would make
// both members primaries.
TEST(PairSetUp, TablesMustNameTheSamePair) {
  PairConfig config = GoodPair();
  config.form = 1;
  PairJob job(config);
  Bytes& second = job.table(1);
  // For an array item the second word of its entry is the offset of the data, which is used as an
  // index into the bytes below.
  const uint32_t at = dbwriter::ContainerWord(second, 16 + 8 * 1 + 4);  // member list item
  // The second table now reads {2, 0} while the first still reads {0, 2}, so each member would be
  // the primary by its own table.
  std::swap(second[at], second[at + 1]);
  EXPECT_EQ(job.InitComponent(0), kInvalid);
}

struct CountCase {
  int32_t componentCount;
  uint8_t list0;
  uint8_t list1;
  int32_t expected;
};

// A one-ink job knows only component 3; otherwise members must be inside the job.
TEST(PairSetUp, ComponentCountRule) {
  // With a count of 1 both rows fail, because one of the members is not component 3. Otherwise
  // both numbers must be below the count, so {3, 4} fails with 4 components, and counts of 0 and 9
  // are refused outright.
  const CountCase kCases[] = {{4, 0, 3, 0},        {1, 0, 3, kInvalid}, {1, 3, 5, kInvalid},
                              {4, 3, 4, kInvalid}, {8, 3, 7, 0},        {9, 0, 3, kInvalid},
                              {0, 0, 3, kInvalid}};
  for (const CountCase& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.componentCount << ": " << int{c.list0} << ", " << int{c.list1});
    PairConfig config = GoodPair();
    config.componentCount = c.componentCount;
    config.list[0] = c.list0;
    config.list[1] = c.list1;
    config.member[0].component = c.list0;
    config.member[1].component = c.list1;
    PairJob job(config);
    EXPECT_EQ(job.Init(), c.expected);
  }
}

TEST(PairSetUp, WeightSums) {
  const struct {
    WeightSet set;
    int32_t shift;  // -1 = refused
  } kCases[] = {{{8, 4, 2, 2}, 4},   {{6, 3, 2, 1}, -1}, {{64, 32, 16, 16}, -1},
                {{32, 16, 8, 8}, 6}, {{1, 1, 0, 0}, 1},  {{1, 0, 0, 0}, -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shift);
    PairConfig config = GoodPair();
    // The sum must be a power of two from 2 to 64: 12 is not one, 128 is too large and 1 too
    // small.
    config.member[1].sets = {c.set};
    PairJob job(config);
    if (c.shift < 0) {
      EXPECT_EQ(job.Init(), kInvalid);
      continue;
    }
    ASSERT_EQ(job.Init(), 0);
    EXPECT_EQ(job.primary()->members[1].weights.shift, c.shift);
  }
}

struct RefusalCase {
  const char* name;
  // A plain function pointer is enough, as the edits below capture nothing. Each edit is applied
  // to a fresh good pair, so the cases do not affect each other.
  void (*edit)(PairConfig&);
  int32_t expected;
};

// Table and parameter faults; each leaves no state behind.
TEST(PairSetUp, Refusals) {
  // clang-format off
  const RefusalCase kCases[] = {
      {"BoundBelowLevelMap", [](PairConfig& s) { s.member[0].outputs.front() = -129; }, kInvalid},
      {"BoundAboveLevelMap", [](PairConfig& s) { s.member[1].outputs.back() = 384; }, kInvalid},
      {"OutputsNotIncreasing", [](PairConfig& s) { s.member[0].outputs = {-128, 0, 0, 255, 383}; }, kInvalid},
      {"OneOutputCode", [](PairConfig& s) { s.member[0].outputs = {-128, 0, 383}; }, kInvalid},
      {"CellCodePastOutputs", [](PairConfig& s) {
         // Two output bits keep the 2 from being masked away; the output values define codes 0 and
         // 1 only, so the cell points past them.
         s.outputBits = 2; s.levels = 3; s.member[1].cells[5] = 2; }, kInvalid},
      {"EmptyNoise", [](PairConfig& s) { s.member[1].noiseWidth = 0; s.member[1].noise = {}; }, kInvalid},
      {"NoiseSizeMismatch", [](PairConfig& s) { s.member[1].noiseWidth = 2; }, kInvalid},
      {"ThreeAxes", [](PairConfig& s) {
         // 2 * 2 * 2 cells with three bytes each make 24, so the cell count is consistent and the
         // number of axes is what fails.
         s.member[1].axes.push_back({0, 255}); s.member[1].cells.resize(24, 0); }, kInvalid},
      {"OnePointAxis", [](PairConfig& s) {
         // The cells are cut to 2 * 1 * 2 = 4 to fit the axes, which leaves the single-point axis
         // as the fault.
         s.member[1].axes[1] = {0}; s.member[1].cells.resize(4); }, kInvalid},
      {"AxisNotIncreasing", [](PairConfig& s) { s.member[0].axes[0] = {10, 10}; }, kInvalid},
      {"AxisBelowRange", [](PairConfig& s) { s.member[0].axes[0] = {-129, 10}; }, kInvalid},
      {"AxisAboveRange", [](PairConfig& s) { s.member[0].axes[0] = {10, 385}; }, kInvalid},
      {"AxisReachesTop", [](PairConfig& s) { s.member[0].axes[0] = {-128, 384}; }, 0},
      {"CellCountMismatch", [](PairConfig& s) { s.member[0].cells.pop_back(); }, kInvalid},
      {"MemberBeyondEight", [](PairConfig& s) { s.list[1] = 8; }, kInvalid},
            {"QueryJob", [](PairConfig& s) { s.flags = 0x100; }, kInvalid},
      {"ExportJob", [](PairConfig& s) { s.flags = 0x200; }, 0},
      {"OneLevel", [](PairConfig& s) { s.levels = 1; }, kInvalid},
      {"TooManyLevels", [](PairConfig& s) { s.outputBits = 2; s.levels = 5; }, kInvalid},
      {"EightBitsHaveNoKernel", [](PairConfig& s) { s.outputBits = 8; }, kInvalid},
      {"ThreeBits", [](PairConfig& s) { s.outputBits = 3; }, kInvalid},
      {"SingleWidthFlagBit0", [](PairConfig& s) { s.flags = 1; }, kInvalid},
      {"DoubleWidthB", [](PairConfig& s) { s.doubleWidth = true; s.outputBits = 2; s.levels = 3; }, 0},
      {"DoubleWidthAWantsTwoLevels", [](PairConfig& s) {
         // With flag bit 0 a double-width pair must have exactly two levels; the next case is the
         // same set-up with two and is accepted.
         s.doubleWidth = true; s.outputBits = 2; s.levels = 3; s.flags = 1; }, kInvalid},
      {"DoubleWidthA", [](PairConfig& s) {
         s.doubleWidth = true; s.outputBits = 2; s.levels = 2; s.flags = 1; }, 0},
      {"DoubleWidthOneBit", [](PairConfig& s) { s.doubleWidth = true; }, kInvalid},
      {"CombinedWithoutGridOrThresholds", [](PairConfig& s) {
         // Both tables then end before the thresholds and the grid, so the pair has neither.
         s.form = 1; s.member[0].combined = 1; s.member[1].combined = 1; }, kInvalid},
      {"CombinedOneThresholdGroup", [](PairConfig& s) {
         // 256 entries cover input sums up to 255, while the sum of two members needs the second
         // group as well.
         s.form = 1; s.member[1].thresholds.resize(256); }, kInvalid},
      {"NoCurveForMember", [](PairConfig& s) { s.member[1].component = 1; }, kInvalid},
  };
  // clang-format on
  for (const RefusalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    PairConfig config = GoodPair();
    c.edit(config);
    PairJob job(config);
    EXPECT_EQ(job.Init(), c.expected);
    if (c.expected != 0) {
      // A refusal must not leave a primary state behind, even when the other member was started
      // first.
      EXPECT_EQ(job.primary(), nullptr);
    }
  }
}

TEST(PairSetUp, ParameterFaults) {
  {
    PairJob job(GoodPair());
    job.common().resolutionB = 300;
    EXPECT_EQ(job.Init(), kInvalid);
  }
  {
    PairJob job(GoodPair());
    job.common().maxPixels = -1;
    EXPECT_EQ(job.Init(), kInvalid);
  }
  {
    PairJob job(GoodPair());
    // Changes one member only, so the two depths no longer agree.
    job.components()[0].outputBits = 2;
    EXPECT_EQ(job.Init(), kInvalid);
  }
  {
    // Both members need a table of their own; missing data is a lock failure.
    PairJob job(GoodPair());
    job.components()[2].componentTableBlock.data = nullptr;
    // Component 0 has its own table, yet it fails too, because its set-up reads the partner's.
    EXPECT_EQ(job.InitComponent(0), -108);
    EXPECT_EQ(job.InitComponent(2), -108);
  }
  {
    PairJob job(GoodPair());
    job.common().halftoneTableBlock.data = nullptr;
    EXPECT_EQ(job.Init(), -108);
  }
}

TEST(PairSetUp, StateFields) {
  PairConfig config = GoodPair();
  config.list[0] = 0;
  config.list[1] = 4;
  config.member[1].component = 4;
  config.componentCount = 6;
  config.outputBits = 2;
  config.levels = 4;
  config.flags = 0x200;
  config.member[1].wideNoise = true;
  config.member[1].noiseWidth = 3;
  config.member[1].noiseHeight = 2;
  config.member[1].noise = {-300, -128, 5, 127, 300, 0};
  PairJob job(config);
  ASSERT_EQ(job.Init(), 0);
  const PairDiffusionState* pair = job.primary();
  EXPECT_EQ(pair->lineWrap, -1);  // export job: never restart
  // Still the value from the common parameters, since no band call has been made.
  EXPECT_EQ(pair->srcStep, -128);
  EXPECT_EQ(pair->maxPixels, kMaxPixels);
  EXPECT_EQ(pair->thresholds.count, 2);
  const auto* pattern = static_cast<const uint8_t*>(pair->directionPattern.data);
  EXPECT_EQ(std::vector<uint8_t>(pattern, pattern + 4), (std::vector<uint8_t>{0, 0, 1, 1}));
  // 16-bit noise is read as clamped signed bytes.
  const auto* noise = static_cast<const int8_t*>(pair->members[1].noise.data.data);
  EXPECT_EQ(std::vector<int8_t>(noise, noise + 6),
            (std::vector<int8_t>{-128, -128, 5, 127, 127, 0}));
  const auto* cells = static_cast<const uint8_t*>(pair->grid.cells.data);
  EXPECT_EQ(cells[2], 0x55);  // code 1 in every 2-bit field
}

// Tables damaged at random that still pass the container checks are either
// refused or run; under the sanitizers none reads outside its tables.
TEST(PairSetUp, DamagedTablesStayInside) {
  std::mt19937 rng(2024);
  int32_t ran = 0;
  for (int32_t round = 0; round < 600; ++round) {
    PairConfig config = GoodPair();
    config.form = round % 2;
    PairJob job(config);
    // Every fifth round damages the curve set; the others damage the first table in the separate
    // form and the second in the combined form. The parameters point at these very bytes, so
    // nothing has to be set again.
    Bytes& bytes = round % 5 == 4 ? job.curveSet() : job.table(round % 2);
    for (int32_t k = 0; k < 1 + round % 3; ++k) {
      // Leaves the first 16 bytes alone, so the damage falls on the item table or the data.
      const size_t at = 16 + rng() % (bytes.size() - 16);
      bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1u << (rng() % 8)));
    }
    if (dotrune::ValidateContainer(bytes.data(), bytes.size()) != 0) continue;
    if (job.Init() != 0) {
      EXPECT_EQ(job.primary(), nullptr);
      continue;
    }
    std::vector<uint8_t> in(kMaxPixels), out[2];
    for (uint8_t& v : in) v = static_cast<uint8_t>(rng());
    out[0].assign(kMaxPixels, 0);
    out[1].assign(kMaxPixels, 0);
    const uint8_t* srcs[8] = {in.data(), nullptr, in.data()};
    uint8_t* dsts[8] = {out[0].data(), nullptr, out[1].data()};
    // The ranges differ, so an accepted pair also runs over a union and not over one member's own
    // range.
    int32_t starts[8] = {0, 0, 3};
    int32_t ends[8] = {kMaxPixels, 0, 50};
    EXPECT_EQ(job.Binarize(srcs, dsts, ends, starts, 0, 1), 0);
    ++ran;
  }
  // Most single-bit damage lands in data the checks accept.
  EXPECT_GT(ran, 50);
}

// ---------------------------------------------------------------------------
// Band calls

// Lines for members at components 0 and 2 of planar input.
struct Band {
  // Owns the lines that srcs and dsts point into, so a Band must stay where it was built; a copy
  // would still use the first one's lines.
  std::vector<uint8_t> in[2];
  std::vector<uint8_t> out[2];
  const uint8_t* srcs[8] = {};
  uint8_t* dsts[8] = {};
  int32_t starts[8] = {};
  int32_t ends[8] = {};

  Band(uint8_t level0, uint8_t level1, uint8_t background = 0) {
    in[0].assign(kMaxPixels, level0);
    in[1].assign(kMaxPixels, level1);
    for (int32_t j = 0; j < 2; ++j) {
      out[j].assign(kMaxPixels, background);
      // The pointer arrays are indexed by component, so member j of the pair {0, 2} sits at 2 j
      // and the other entries stay null.
      srcs[2 * j] = in[j].data();
      dsts[2 * j] = out[j].data();
    }
  }
  void Range(int32_t component, int32_t start, int32_t end) {
    starts[component] = start;
    ends[component] = end;
  }
};

// Bit of pixel x in a 1-bit line.
int32_t Dot(const std::vector<uint8_t>& line, int32_t x) {
  // Pixel 0 is the highest bit of byte 0: pixel 20 is bit 3 of byte 2.
  return (line[x / 8] >> (7 - x % 8)) & 1;
}

TEST(PairBand, BothMembersRunOverTheUnionOfTheirRanges) {
  std::mt19937 rng(9);
  PairConfig config = GoodPair();
  config.member[0].noise = {3};
  PairJob job(config);
  ASSERT_EQ(job.Init(), 0);
  PairReference reference(config, *job.primary());
  Band band(0, 0, 0xA5);
  for (uint8_t& v : band.in[0]) v = static_cast<uint8_t>(rng());
  for (uint8_t& v : band.in[1]) v = static_cast<uint8_t>(rng());
  std::vector<uint8_t> expected[2] = {band.out[0], band.out[1]};
  // Neither range holds the other, so the union 10 to 40 makes member 0 run past its end and
  // member 2 start before its own start.
  band.Range(0, 10, 20);
  band.Range(2, 15, 40);
  ASSERT_EQ(job.Binarize(band.srcs, band.dsts, band.ends, band.starts, 0, 1), 0);
  EXPECT_EQ(band.starts[0], 10);
  EXPECT_EQ(band.starts[2], 10);
  EXPECT_EQ(band.ends[0], 40);
  EXPECT_EQ(band.ends[2], 40);
  const uint8_t* src[2] = {band.in[0].data(), band.in[1].data()};
  uint8_t* const dst[2] = {expected[0].data(), expected[1].data()};
  reference.Run(src, 1, dst, 10, 40, 0, true);
  EXPECT_EQ(band.out[0], expected[0]);
  EXPECT_EQ(band.out[1], expected[1]);
  EXPECT_EQ(band.out[0][0], 0xA5);  // pixels 0 … 7 untouched
}

TEST(PairBand, EmptyRangesWriteNothingButRecordTheLine) {
  PairJob job(GoodPair());
  ASSERT_EQ(job.Init(), 0);
  Band band(200, 200, 0x5A);
  band.Range(0, 30, 30);
  band.Range(2, 12, 12);
  // Written straight into the rows to see whether a call without pixels keeps or clears them.
  ErrorRow(job.primary(), 0)[5] = 77;
  ErrorRow(job.primary(), 1)[9] = -3;
  // Line 1 follows line 0: the rows are kept.
  ASSERT_EQ(job.Binarize(band.srcs, band.dsts, band.ends, band.starts, 1, 1), 0);
  EXPECT_EQ(ErrorRow(job.primary(), 0)[5], 77);
  EXPECT_EQ(job.primary()->lastLine, 1);
  // An empty call still stores the input step as well as the line number.
  EXPECT_EQ(job.primary()->srcStep, 1);
  // Line 5 does not: both rows restart.
  ASSERT_EQ(job.Binarize(band.srcs, band.dsts, band.ends, band.starts, 5, 1), 0);
  EXPECT_EQ(ErrorRow(job.primary(), 0)[5], 0);
  EXPECT_EQ(ErrorRow(job.primary(), 1)[9], 0);
  EXPECT_EQ(job.primary()->lastLine, 5);
  EXPECT_EQ(band.out[0], std::vector<uint8_t>(kMaxPixels, 0x5A));
  EXPECT_EQ(band.out[1], std::vector<uint8_t>(kMaxPixels, 0x5A));
  EXPECT_EQ(band.starts[0], 30);
  EXPECT_EQ(band.ends[2], 12);
}

// Which line numbers carry the error rows on, and which restart them.
TEST(PairBand, ErrorRowContinuity) {
  // Without a wrap only the next higher line continues the rows, and the same line again restarts
  // them. A wrap of 100 makes 0 the successor of 99 but not of 98. An export job keeps its rows
  // for any line.
  const struct {
    int32_t lineWrap;
    uint32_t flags;
    int32_t previous;
    int32_t next;
    bool kept;
  } kCases[] = {{0, 0, 7, 8, true},    {0, 0, 7, 9, false},    {0, 0, 7, 7, false},
                {100, 0, 99, 0, true}, {100, 0, 98, 0, false}, {0, 0, 99, 0, false},
                {0, 0x200, 7, 3, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.lineWrap << " " << c.flags << ": " << c.previous << " -> " << c.next);
    PairConfig config = GoodPair();
    config.lineWrap = c.lineWrap;
    config.flags = c.flags;
    PairJob job(config);
    ASSERT_EQ(job.Init(), 0);
    Band band(0, 0);
    band.Range(0, 5, 5);
    band.Range(2, 5, 5);
    // Sets the previous line directly instead of halftoning it, so the marked slot is all there is
    // in the rows. The empty ranges keep the call itself from writing there.
    job.primary()->lastLine = c.previous;
    ErrorRow(job.primary(), 1)[40] = 123;
    ASSERT_EQ(job.Binarize(band.srcs, band.dsts, band.ends, band.starts, c.next, 1), 0);
    EXPECT_EQ(ErrorRow(job.primary(), 1)[40], c.kept ? 123 : 0);
  }
}

TEST(PairBand, WhiteInputNeverPrints) {
  PairConfig config = GoodPair();
  // Every cell asks for a dot from both members, so a blank output can come only from the rule for
  // input 0.
  for (MemberConfig& m : config.member) m.cells = {1, 1, 1, 1, 1, 1, 1, 1};
  PairJob job(config);
  ASSERT_EQ(job.Init(), 0);
  Band band(255, 0);
  band.Range(0, 0, 64);
  band.Range(2, 0, 64);
  ASSERT_EQ(job.Binarize(band.srcs, band.dsts, band.ends, band.starts, 0, 1), 0);
  EXPECT_EQ(std::vector<uint8_t>(band.out[0].begin(), band.out[0].begin() + 8),
            std::vector<uint8_t>(8, 0xFF));
  EXPECT_EQ(band.out[1], std::vector<uint8_t>(kMaxPixels, 0));
  // Its error, a − V0 = −V0 = 0 here, is still spread: member 1's row stays 0.
  const int16_t* row = ErrorRow(job.primary(), 1);
  EXPECT_TRUE(std::all_of(row, row + kMaxPixels + 4, [](int16_t v) { return v == 0; }));
}

// A value below B0 or above Bb is looked up as B0 or Bb: on axis −128, −20,
// 0, 200, 384 with bounds −10 and 250, only the inner points 0 and 200 can
// be reached; the cells print member 0 there only.
TEST(PairBand, ValuesClampedToTheOutputBounds) {
  PairConfig config = GoodPair();
  for (MemberConfig& m : config.member) {
    m.outputs = {-10, 0, 128, 240, 250};
    m.axes = {{-128, -20, 0, 200, 384}, {0, 255}};
    m.cells = std::vector<uint8_t>(20, 0);
    for (int32_t i1 = 0; i1 < 2; ++i1) {
      // Cell (i1, i0) starts at byte 2 * (5 * i1 + i0); indexes 2 and 3 are the points 0 and 200
      // on member 0's axis. Member 1's bytes stay 0.
      m.cells[2 * (i1 * 5 + 2)] = 1;
      m.cells[2 * (i1 * 5 + 3)] = 1;
    }
  }
  PairJob job(config);
  ASSERT_EQ(job.Init(), 0);
  EXPECT_EQ(job.primary()->members[0].outputs.count, 2);
  // Input 1 and not 0, because white pixels would be left blank whatever the lookup gives.
  Band band(1, 1);
  // Slots count in 1/16 levels: −4000 and +6000 give a ≈ −250 and +375.
  ErrorRow(job.primary(), 0)[2 + 20] = -4000;
  ErrorRow(job.primary(), 0)[2 + 40] = 6000;
  band.Range(0, 20, 21);
  band.Range(2, 20, 21);
  ASSERT_EQ(job.Binarize(band.srcs, band.dsts, band.ends, band.starts, 1, 1), 0);
  EXPECT_EQ(Dot(band.out[0], 20), 1);
  band.Range(0, 40, 41);
  band.Range(2, 40, 41);
  ASSERT_EQ(job.Binarize(band.srcs, band.dsts, band.ends, band.starts, 2, 1), 0);
  // 376 is held at 250, which is nearer to 200 than to 384. Without the bound the nearest point
  // would be 384, whose cell is blank.
  EXPECT_EQ(Dot(band.out[0], 40), 1);
}

// One pixel x sends its error to x − 2d, x − d, x and x + d.
TEST(PairBand, OnePixelRunSlots) {
  for (const int32_t line : {0, 2}) {  // row 0: line 0 right to left, line 2 left to right
    SCOPED_TRACE(line);
    PairJob job(GoodPair());
    ASSERT_EQ(job.Init(), 0);
    Band band(100, 0);  // linear curve 16 i: a = 100, code 0, err = 100
    band.Range(0, 30, 31);
    band.Range(2, 30, 31);
    ASSERT_EQ(job.Binarize(band.srcs, band.dsts, band.ends, band.starts, line, 1), 0);
    const int32_t d = line == 0 ? -1 : 1;
    // Skips the two spare slots, so the row can be indexed by pixel number.
    const int16_t* row = ErrorRow(job.primary(), 0) + 2;
    // Weights 8, 4, 2, 2.
    EXPECT_EQ(row[30 - 2 * d], 2 * 100);
    // The run ends on its first pixel, so the closing rule adds to each slot: x - d gets weights 2
    // and 3, together 4, and x gets weight 1 as well, 4 + 2 + 2 = 8. The last slot holds weight 0,
    // the carry with no pixel left to take it.
    EXPECT_EQ(row[30 - d], 4 * 100);
    EXPECT_EQ(row[30], 8 * 100);
    EXPECT_EQ(row[30 + d], 8 * 100);
  }
}

TEST(PairBand, AbsentMemberIsDiffusedAsWhiteAndNotWritten) {
  PairConfig config = GoodPair();
  for (MemberConfig& m : config.member) m.cells = {1, 1, 1, 1, 1, 1, 1, 1};
  config.member[1].outputs = {-128, 10, 128, 255, 383};  // white leaves −10 per pixel
  PairJob job(config);
  ASSERT_EQ(job.Init(), 0);
  Band band(255, 0);
  // A member is absent when both its pointers are null and its range is empty; with one pointer or
  // a non-empty range the call is refused.
  band.srcs[2] = nullptr;
  band.dsts[2] = nullptr;
  band.Range(0, 8, 24);
  band.Range(2, 5, 5);
  ASSERT_EQ(job.Binarize(band.srcs, band.dsts, band.ends, band.starts, 0, 1), 0);
  // Pixels 8 to 23 are bytes 1 and 2 of the one-bit line.
  EXPECT_EQ(band.out[0][1], 0xFF);
  EXPECT_EQ(band.out[0][2], 0xFF);
  EXPECT_EQ(band.starts[2], 5);  // the absent member's range is left alone
  EXPECT_EQ(band.ends[2], 5);
  // Slot 2 + 16 is pixel 16, inside the run: the absent member still collects error there for the
  // next line.
  EXPECT_NE(ErrorRow(job.primary(), 1)[2 + 16], 0);
}

struct ArgumentCase {
  const char* name;
  void (*edit)(Band&);
};

TEST(PairBand, BadArgumentsWriteNothing) {
  // clang-format off
  const ArgumentCase kCases[] = {
      {"NoOutputLine", [](Band& b) { b.dsts[2] = nullptr; }},
      {"AbsentWithRange", [](Band& b) { b.srcs[2] = nullptr; b.dsts[2] = nullptr; }},
      {"AbsentWithOutput", [](Band& b) { b.srcs[2] = nullptr; b.Range(2, 4, 4); }},
      {"EndPastLine", [](Band& b) { b.Range(0, 0, kMaxPixels + 1); }},
      {"NegativeStart", [](Band& b) { b.Range(0, -1, 8); }},
      {"EndBeforeStart", [](Band& b) { b.Range(2, 9, 8); }},
  };
  // clang-format on
  PairJob job(GoodPair());
  ASSERT_EQ(job.Init(), 0);
  for (const ArgumentCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Band band(200, 200, 0x33);
    // Good ranges first, then the edit, so each case has just its own fault.
    band.Range(0, 0, 16);
    band.Range(2, 0, 16);
    c.edit(band);
    EXPECT_EQ(job.Binarize(band.srcs, band.dsts, band.ends, band.starts, 1, 1), kInvalid);
    // The checks come before the first write, so the line of the healthy member is untouched as
    // well.
    EXPECT_EQ(band.out[0], std::vector<uint8_t>(kMaxPixels, 0x33));
  }
}

TEST(PairBand, SecondaryCallDoesNothing) {
  PairJob job(GoodPair());
  ASSERT_EQ(job.Init(), 0);
  Band band(200, 200, 0x33);
  band.Range(0, 0, 16);
  band.Range(2, 0, 16);
  common::MemBlock* secondary = nullptr;
  (void)secondary;
  ASSERT_EQ(job.state(2)->role, 1);
  // A second block on the secondary's state, used just for this call. The state still belongs to
  // the job, which releases it, so the marker must not be released.
  common::MemBlock marker{job.state(2), 0, 0};
  EXPECT_EQ(dotrune::kJointDiffusion.binarizeGroup(band.srcs, band.dsts, band.ends, band.starts, 7,
                                                   1, &marker),
            0);
  EXPECT_EQ(band.out[0], std::vector<uint8_t>(kMaxPixels, 0x33));
  EXPECT_EQ(job.primary()->lastLine, 0);
}

// ---------------------------------------------------------------------------
// Through the library's entry points

// A job whose components 0 and 1 form a pair (method code 306) in a database.
class PairJobThroughExports : public testing::Test {
 protected:
  void Write(const PairConfig& config) {
    for (int32_t j = 0; j < 2; ++j) {
      // Each member gets its own table id, 301 and 302 by list position, while the component
      // entries are filled by component number.
      const uint32_t id = 301 + static_cast<uint32_t>(j);
      job_.components[config.list[j]].outputBits = static_cast<uint32_t>(config.outputBits);
      job_.components[config.list[j]].levels = static_cast<uint32_t>(config.levels);
      job_.components[config.list[j]].methodCode = 306;
      job_.components[config.list[j]].tableId = id;
      job_.tables.emplace_back(id, PairTable(config, j));
    }
    // The database must be complete before the library is opened and started.
    job_.Write();
    ASSERT_EQ(HT2Open(&handle_), 0);
  }
  void TearDown() override { HT2Close(handle_); }

  halftonetest::HalftoneJob job_;
  HalftoneHandle* handle_ = nullptr;
};

TEST_F(PairJobThroughExports, GroupMethodNeedsComponentInit) {
  PairConfig config = GoodPair();
  config.list[1] = 1;
  config.member[1].component = 1;
  Write(config);
  // The plain start refuses a job with a group method; the component start on the next line
  // accepts the same handle afterwards.
  EXPECT_EQ(HT2Init(&job_.settings, handle_), -200);
  EXPECT_EQ(HT2InitComponent(&job_.settings, handle_), 1 * 256 + 2);
}

// HT2BinaryComponent halftones the pair jointly, line after line, equal to
// the plain evaluation; both members' ranges come back as their union.
TEST_F(PairJobThroughExports, BinaryComponentMatchesPlainEvaluation) {
  std::mt19937 rng(31);
  PairConfig config = GoodPair();
  config.form = 1;
  config.list[0] = 1;
  // The primary is the higher component, so mixing up list order and component order would show in
  // the comparison.
  config.list[1] = 0;
  config.outputBits = 2;
  config.levels = 3;
  for (int32_t j = 0; j < 2; ++j) {
    MemberConfig& m = config.member[j];
    m.component = config.list[j];
    m.curve = weightfixtures::RandomCurve(rng, 4080);  // unused: the job's set is linear
    m.outputs = {-128, 0, 64, 128, 192, 255, 383};
    // Two different sets with the same sum of 16; the sums have to agree for one shift to serve
    // both.
    m.sets = {{8, 4, 2, 2}, {7, 5, 3, 1}};
    for (int32_t level = 0; level < 256; ++level) m.map[level] = level % 3 == 0 ? 1 : 0;
    m.noiseWidth = 4;
    m.noiseHeight = 3;
    m.noise.clear();
    for (int32_t i = 0; i < 12; ++i) m.noise.push_back(static_cast<int16_t>(rng() % 31) - 15);
    m.thresholds = weightfixtures::RandomBytes(rng, 512, -20, 20);
    m.axes = {{-128, 0, 128, 255}, {-128, 0, 128, 255}};
    // 4 by 4 cells with one code per member, each from 0 to 2 as three levels allow.
    m.cells.clear();
    for (int32_t i = 0; i < 32; ++i) m.cells.push_back(static_cast<uint8_t>(rng() % 3));
  }
  Write(config);
  ASSERT_EQ(HT2InitComponent(&job_.settings, handle_), 2 * 256 + 2);

  // The reference reads the job's (linear) curves from the started state.
  PairConfig linear = config;
  for (MemberConfig& m : linear.member) m.curve = LinearCurve(4080);
  // A second pair, built directly from the same tables and the linear curve; it is there to supply
  // the expanded curves, and the lines are halftoned through the handle.
  PairJob expanded(linear);
  // Changed before Init, because the error rows are sized from it and kMaxPixels is shorter than
  // the lines below.
  expanded.common().maxPixels = job_.settings.maxLinePixels;
  ASSERT_EQ(expanded.Init(), 0);
  PairReference reference(linear, *expanded.primary());

  constexpr int32_t kWidth = 200;
  const uint8_t* row = dotrune::DirectionRow(config.list[0]);
  for (int32_t line = 0; line < 6; ++line) {
    SCOPED_TRACE(line);
    std::vector<uint8_t> cmyk(kWidth * 4);
    for (uint8_t& v : cmyk) v = static_cast<uint8_t>(rng());
    std::vector<uint8_t> out[2] = {std::vector<uint8_t>(kWidth / 4, 0x99),
                                   std::vector<uint8_t>(kWidth / 4, 0x99)};
    std::vector<uint8_t> plain[2] = {out[0], out[1]};
    // Both components get the start of the same interleaved line; the library finds each one's
    // byte within the pixel.
    const uint8_t* srcs[8] = {cmyk.data(), cmyk.data()};
    uint8_t* dsts[8] = {out[0].data(), out[1].data()};
    // Indexed by component. In all six lines the union runs from component 0's start to component
    // 1's end, 12 to 176 on the last one.
    int32_t starts[8] = {7 + line, 30};
    int32_t ends[8] = {150, 181 - line};
    ASSERT_EQ(HT2BinaryComponent(srcs, dsts, 13, ends, starts, line, handle_), 0);
    EXPECT_EQ(starts[0], 7 + line);
    EXPECT_EQ(starts[1], 7 + line);
    EXPECT_EQ(ends[0], 181 - line);
    EXPECT_EQ(ends[1], 181 - line);
    // Member j is component list[j]: byte list[j] of each CMYK pixel.
    const uint8_t* refSrc[2] = {cmyk.data() + config.list[0], cmyk.data() + config.list[1]};
    // The reference is indexed by member and the lines by component, so with the list {1, 0}
    // member 0 writes plain[1].
    uint8_t* const refDst[2] = {plain[config.list[0]].data(), plain[config.list[1]].data()};
    reference.Run(refSrc, 4, refDst, 7 + line, 181 - line, line, row[line & 3] == 0);
    ASSERT_EQ(out[0], plain[0]);
    ASSERT_EQ(out[1], plain[1]);
  }
}

}  // namespace
