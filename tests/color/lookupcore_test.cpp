// The lookup kernels against the plain reference evaluation, for every
// channel count, source kind and destination kind, and the cache rules.
#include "color/convert/lookupcore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "tests/support/conversioncontext.h"
#include "tests/support/referencekernel.h"

namespace {

using chromexa::DestKind;
using chromexa::KernelSet;
using chromexa::SourceKind;
using testsupport::ConversionContext;
using testsupport::InkValues;
using testsupport::ReferenceConverter;
using testsupport::ReferenceProfile;
using testsupport::Rgb;

// Runs one kernel call over `pixels` (packed RGB24, or one gray byte each)
// and returns the channels of every pixel, read back from the destination.
// Without `set` the kernel is the one the conversions take.
std::vector<InkValues> RunKernel(ColorContext* context, uint32_t channels, SourceKind source,
                                 DestKind dest, const std::vector<Rgb>& pixels,
                                 std::optional<KernelSet> set = std::nullopt) {
  chromexa::LookupTables tables{};
  if (chromexa::PrepareLookup(*context, channels, &tables) != common::kOk) {
    ADD_FAILURE() << "the context cannot serve " << channels << " channels";
    return std::vector<InkValues>(pixels.size());
  }
  if (set) tables.kernelSet = *set;
  std::vector<uint8_t> in;
  for (const Rgb& p : pixels) {
    if (source == SourceKind::kGray) {
      in.push_back(p.red);
    } else {
      in.insert(in.end(), {p.red, p.green, p.blue});
    }
  }
  const auto count = static_cast<int32_t>(pixels.size());
  chromexa::SourceRun run{in.data(), source == SourceKind::kGray ? 1 : 3, 0, 1, 2, 0};
  std::vector<std::vector<uint8_t>> planes(channels, std::vector<uint8_t>(pixels.size()));
  std::vector<uint8_t> chunky(pixels.size() * 8);
  chromexa::Destination out{};
  for (uint32_t n = 0; n < channels; ++n) {
    out.planes[n] = planes[n].data();
    // Reversed channel order in chunky pixels of 8 bytes, to see offsets honoured.
    out.offset[n] = static_cast<uint8_t>(7 - n);
  }
  out.pixels = chunky.data();
  out.stride = 8;
  if (dest == DestKind::kRecomposedRgb) {
    out.offset[0] = 5, out.offset[1] = 0, out.offset[2] = 2;
  }
  chromexa::RunLookupKernel(channels, source, dest, tables, run, out, count);

  std::vector<InkValues> result(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    for (uint32_t n = 0; n < channels; ++n) {
      if (dest == DestKind::kPlanes) result[i][n] = planes[n][i];
      if (dest == DestKind::kChunky) result[i][n] = chunky[i * 8 + 7 - n];
    }
    if (dest == DestKind::kRecomposedRgb) {
      result[i][0] = chunky[i * 8 + 5];
      result[i][1] = chunky[i * 8 + 0];
      result[i][2] = chunky[i * 8 + 2];
    }
  }
  return result;
}

// The plain set first, then every vector set this build and processor run.
std::vector<KernelSet> KernelSetsOfThisBuild() {
  std::vector<KernelSet> sets;
  for (const KernelSet set : {KernelSet::kPlain, KernelSet::kSse2, KernelSet::kAvx2}) {
    if (chromexa::HasKernelSet(set)) sets.push_back(set);
  }
  return sets;
}

InkValues Recomposed(const InkValues& ink) {
  InkValues rgb{};
  for (int n = 0; n < 3; ++n) rgb[n] = static_cast<uint8_t>(255 - std::min(255, ink[n] + ink[3]));
  return rgb;
}

std::vector<InkValues> Expected(ReferenceConverter& reference, const std::vector<Rgb>& pixels,
                                uint32_t channels, DestKind dest) {
  reference.BeginCall();
  std::vector<InkValues> out;
  for (const Rgb& p : pixels) {
    const InkValues ink = reference.Convert(p.red, p.green, p.blue, channels);
    out.push_back(dest == DestKind::kRecomposedRgb ? Recomposed(ink) : ink);
  }
  return out;
}

struct KernelCase {
  uint32_t channels;       // computed by the kernel
  uint32_t tableChannels;  // of the profile table
  SourceKind source;
  DestKind dest;
};

// Every kernel instantiation, plus a six-channel kernel on a seven-channel
// table (a narrower output of a wider profile).
const KernelCase kKernelCases[] = {
    {4, 4, SourceKind::kRgb, DestKind::kPlanes},
    {4, 4, SourceKind::kGray, DestKind::kPlanes},
    {4, 4, SourceKind::kRgb, DestKind::kChunky},
    {4, 4, SourceKind::kGray, DestKind::kChunky},
    {4, 4, SourceKind::kRgb, DestKind::kRecomposedRgb},
    {4, 4, SourceKind::kGray, DestKind::kRecomposedRgb},
    {6, 6, SourceKind::kRgb, DestKind::kPlanes},
    {6, 6, SourceKind::kGray, DestKind::kPlanes},
    {6, 6, SourceKind::kRgb, DestKind::kChunky},
    {6, 6, SourceKind::kGray, DestKind::kChunky},
    {7, 7, SourceKind::kRgb, DestKind::kPlanes},
    {7, 7, SourceKind::kGray, DestKind::kPlanes},
    {7, 7, SourceKind::kRgb, DestKind::kChunky},
    {7, 7, SourceKind::kGray, DestKind::kChunky},
    {6, 7, SourceKind::kRgb, DestKind::kPlanes},
};

// Seeded random tables, curves, level lists and pixels; two calls in a row,
// so the second one meets the cache contents the first one left.
TEST(LookupCore, EveryKernelMatchesTheReference) {
  std::mt19937 random(20240611);
  for (const KernelCase& c : kKernelCases) {
    for (int profileNo = 0; profileNo < 4; ++profileNo) {
      SCOPED_TRACE(testing::Message() << "channels " << c.channels << " table " << c.tableChannels
                                      << " source " << static_cast<int>(c.source) << " dest "
                                      << static_cast<int>(c.dest) << " profile " << profileNo);
      const ReferenceProfile profile = testsupport::RandomProfile(random, c.tableChannels);
      ConversionContext context(profile, static_cast<int16_t>(c.tableChannels));
      ASSERT_TRUE(context.ok());
      ReferenceConverter reference(profile);
      for (int call = 0; call < 2; ++call) {
        const auto pixels = testsupport::MixedPixels(random, 600, c.source == SourceKind::kGray);
        const auto got = RunKernel(context.get(), c.channels, c.source, c.dest, pixels);
        const auto want = Expected(reference, pixels, c.channels, c.dest);
        for (size_t i = 0; i < pixels.size(); ++i) {
          ASSERT_EQ(got[i], want[i])
              << "call " << call << " pixel " << i << " colour " << int{pixels[i].red} << ","
              << int{pixels[i].green} << "," << int{pixels[i].blue};
        }
      }
    }
  }
}

// Every instruction set of the build gives the plain kernel's bytes, and the
// plain kernel the reference's, on seeded random tables and on photograph-like
// and noise pixels, over calls that meet each other's cache contents. Each
// set runs on its own context, so that each starts from the same cache.
TEST(LookupCore, EveryKernelSetGivesThePlainBytes) {
  std::mt19937 random(777001);
  std::vector<KernelSet> vectorSets = KernelSetsOfThisBuild();
  vectorSets.erase(vectorSets.begin());
  ASSERT_TRUE(chromexa::HasKernelSet(KernelSet::kPlain));
  for (const KernelCase& c : kKernelCases) {
    SCOPED_TRACE(testing::Message()
                 << "channels " << c.channels << " table " << c.tableChannels << " source "
                 << static_cast<int>(c.source) << " dest " << static_cast<int>(c.dest));
    const ReferenceProfile profile = testsupport::RandomProfile(random, c.tableChannels);
    ConversionContext plainContext(profile, static_cast<int16_t>(c.tableChannels));
    ASSERT_TRUE(plainContext.ok());
    std::vector<std::unique_ptr<ConversionContext>> contexts;
    for (size_t k = 0; k < vectorSets.size(); ++k) {
      contexts.push_back(
          std::make_unique<ConversionContext>(profile, static_cast<int16_t>(c.tableChannels)));
      ASSERT_TRUE(contexts.back()->ok());
    }
    ReferenceConverter reference(profile);
    for (int call = 0; call < 3; ++call) {
      std::vector<Rgb> pixels =
          testsupport::MixedPixels(random, 700, c.source == SourceKind::kGray);
      for (int i = 0; i < 300; ++i) {
        const auto v = [&] { return static_cast<uint8_t>(random() & 0xFF); };
        const uint8_t red = v();
        pixels.push_back(c.source == SourceKind::kGray ? Rgb{red, red, red} : Rgb{red, v(), v()});
      }
      const auto plain =
          RunKernel(plainContext.get(), c.channels, c.source, c.dest, pixels, KernelSet::kPlain);
      ASSERT_EQ(plain, Expected(reference, pixels, c.channels, c.dest)) << "call " << call;
      for (size_t k = 0; k < vectorSets.size(); ++k) {
        const auto got =
            RunKernel(contexts[k]->get(), c.channels, c.source, c.dest, pixels, vectorSets[k]);
        ASSERT_EQ(got, plain) << "set " << static_cast<int>(vectorSets[k]) << " call " << call;
      }
    }
  }
}

// A grid whose channels 0-2 hold the level of axis 0, 1 and 2 is linear, so
// with identity curves and cmy table 255 - i the coordinates are R, G and B
// and the interpolation gives them back exactly; channel 3 is constant.
ReferenceProfile LinearProfile() {
  ReferenceProfile p = testsupport::IdentityProfile(4);
  const uint32_t g = p.gridPoints();
  for (uint32_t i0 = 0; i0 < g; ++i0) {
    for (uint32_t i1 = 0; i1 < g; ++i1) {
      for (uint32_t i2 = 0; i2 < g; ++i2) {
        const uint32_t at = (i0 * g + i1) * g + i2;
        p.planar[0 * g * g * g + at] = p.levels[i0];
        p.planar[1 * g * g * g + at] = p.levels[i1];
        p.planar[2 * g * g * g + at] = p.levels[i2];
        p.planar[3 * g * g * g + at] = 77;
      }
    }
  }
  return p;
}

TEST(LookupCore, LinearGridGivesTheCoordinatesBack) {
  const ReferenceProfile profile = LinearProfile();
  ConversionContext context(profile, 4);
  ASSERT_TRUE(context.ok());
  std::vector<Rgb> pixels;
  for (int v = 0; v < 256; ++v) {
    pixels.push_back({static_cast<uint8_t>(v), static_cast<uint8_t>((v * 7) % 256),
                      static_cast<uint8_t>(255 - v)});
  }
  const auto got = RunKernel(context.get(), 4, SourceKind::kRgb, DestKind::kPlanes, pixels);
  for (size_t i = 0; i < pixels.size(); ++i) {
    SCOPED_TRACE(i);
    // The first pixel (0, 0, 255) is not white, so every pixel is computed.
    EXPECT_EQ(got[i][0], pixels[i].red);
    EXPECT_EQ(got[i][1], pixels[i].green);
    EXPECT_EQ(got[i][2], pixels[i].blue);
    EXPECT_EQ(got[i][3], 77);
  }
}

// Coordinates on grid nodes have all fractions 0: the result is the base
// grid point itself, whatever the neighbours hold.
TEST(LookupCore, AllZeroFractionsGiveTheBaseGridPoint) {
  std::mt19937 random(7);
  ReferenceProfile profile = testsupport::RandomProfile(random, 7);
  profile.levels = testsupport::IdentityProfile(7).levels;
  profile.planar.resize(7 * 17 * 17 * 17);
  for (auto& v : profile.planar) v = static_cast<uint8_t>(random());
  for (int i = 0; i < 256; ++i) {
    profile.cmy[i] = static_cast<uint8_t>(255 - i);
    for (auto& curve : profile.curves) curve[i] = static_cast<uint8_t>(i);
  }
  ConversionContext context(profile, 7);
  ASSERT_TRUE(context.ok());
  std::vector<Rgb> pixels;
  std::vector<uint32_t> nodes;
  for (int n = 0; n < 40; ++n) {
    const uint32_t node[3] = {static_cast<uint32_t>(random() % 17),
                              static_cast<uint32_t>(random() % 17),
                              static_cast<uint32_t>(random() % 17)};
    pixels.push_back({profile.levels[node[0]], profile.levels[node[1]], profile.levels[node[2]]});
    nodes.insert(nodes.end(), node, node + 3);
  }
  pixels[0] = {0, 16, 32};  // not white: computed
  nodes[0] = 0, nodes[1] = 1, nodes[2] = 2;
  const auto got = RunKernel(context.get(), 7, SourceKind::kRgb, DestKind::kPlanes, pixels);
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (pixels[i].red == 255 && pixels[i].green == 255 && pixels[i].blue == 255) continue;
    for (uint32_t c = 0; c < 7; ++c) {
      EXPECT_EQ(got[i][c], profile.Grid(c, nodes[3 * i], nodes[3 * i + 1], nodes[3 * i + 2]))
          << "pixel " << i << " channel " << c;
    }
  }
}

// Coordinates at the last node on every axis read the (1,1,1) neighbour of
// the last grid point from the table's zero tail, with weight 0: the result
// is the last grid point, and nothing outside the block is read (the
// sanitizer build would see it). The cmy table i makes black (0, 0, 0) the
// colour that lands there.
TEST(LookupCore, LastGridPointStaysInsideTheTable) {
  std::mt19937 random(11);
  struct Case {
    uint32_t kernel, table;
  };
  for (const Case c : {Case{4, 4}, Case{6, 6}, Case{7, 7}, Case{6, 7}}) {
    SCOPED_TRACE(testing::Message() << c.kernel << " of " << c.table);
    ReferenceProfile profile = testsupport::RandomProfile(random, c.table);
    for (int i = 0; i < 256; ++i) {
      profile.cmy[i] = static_cast<uint8_t>(i);
      for (auto& curve : profile.curves) curve[i] = static_cast<uint8_t>(i);
    }
    ConversionContext context(profile, static_cast<int16_t>(c.table));
    ASSERT_TRUE(context.ok());
    const auto got =
        RunKernel(context.get(), c.kernel, SourceKind::kRgb, DestKind::kPlanes, {{0, 0, 0}});
    const uint32_t last = profile.gridPoints() - 1;
    for (uint32_t n = 0; n < c.kernel; ++n) EXPECT_EQ(got[0][n], profile.Grid(n, last, last, last));
  }
}

// C' + K' of 255 or more lands on the darkest node (coordinate 0).
TEST(LookupCore, InkPlusBlackOf255OrMoreClampsToTheDarkestNode) {
  ReferenceProfile profile = LinearProfile();
  for (int i = 0; i < 256; ++i) profile.curves[0][i] = static_cast<uint8_t>(std::min(255, i + 100));
  ConversionContext context(profile, 4);
  ASSERT_TRUE(context.ok());
  const std::vector<Rgb> pixels = {{0, 0, 0}, {100, 0, 0}, {110, 0, 0}, {200, 255, 255}};
  const auto got = RunKernel(context.get(), 4, SourceKind::kRgb, DestKind::kPlanes, pixels);
  // (0,0,0): 355 -> 0. (100,0,0): c = 155 = k, C' = curve[0] = 100, K' = 155: 255 -> 0.
  EXPECT_EQ(got[0][0], 0);
  EXPECT_EQ(got[1][0], 0);
  // (110,0,0): c = 145 = k, C' 100, K' 145: 245 -> 10.
  EXPECT_EQ(got[2][0], 10);
  // (200,255,255): c = 55, k = 0, C' = 155, K' = 0: 155 -> 100.
  EXPECT_EQ(got[3][0], 100);
}

// White as the first pixel takes the initial all-zero result; later white
// pixels use entry 4095, which starts as white with a zero result, until
// another colour ending in 1111 in every component has taken the entry.
TEST(LookupCore, WhiteAndEntry4095) {
  ReferenceProfile profile = testsupport::IdentityProfile(4);
  for (auto& v : profile.planar) v = 200;
  ConversionContext context(profile, 4);
  ASSERT_TRUE(context.ok());
  const Rgb white{255, 255, 255};
  const Rgb other{0x10, 0x20, 0x30};
  const Rgb sharer{0x1F, 0x2F, 0x3F};  // same cache entry as white

  auto first =
      RunKernel(context.get(), 4, SourceKind::kRgb, DestKind::kPlanes, {white, other, white});
  EXPECT_EQ(first[0], InkValues{});
  EXPECT_EQ(first[1][0], 200);
  EXPECT_EQ(first[2], InkValues{});  // entry 4095 still initial

  auto second = RunKernel(context.get(), 4, SourceKind::kRgb, DestKind::kPlanes, {sharer, white});
  EXPECT_EQ(second[0][0], 200);
  EXPECT_EQ(second[1][0], 200);  // recomputed from the table, stored in 4095

  auto third =
      RunKernel(context.get(), 4, SourceKind::kRgb, DestKind::kPlanes, {white, other, white});
  EXPECT_EQ(third[0], InkValues{});  // first pixel white: the shortcut, not the cache
  EXPECT_EQ(third[2][0], 200);
}

// Colours with equal low four bits share one entry; alternating them
// recomputes every time and stays correct. The header keeps the last index.
TEST(LookupCore, CollidingColoursAlternate) {
  std::mt19937 random(99);
  const ReferenceProfile profile = testsupport::RandomProfile(random, 6);
  ConversionContext context(profile, 6);
  ASSERT_TRUE(context.ok());
  const Rgb a{0x12, 0x34, 0x56};
  const Rgb b{0xA2, 0xB4, 0xC6};
  std::vector<Rgb> pixels;
  for (int i = 0; i < 10; ++i) pixels.push_back(i % 2 == 0 ? a : b);
  pixels.push_back({0x01, 0x02, 0x03});
  const auto got = RunKernel(context.get(), 6, SourceKind::kRgb, DestKind::kChunky, pixels);
  for (size_t i = 0; i < pixels.size(); ++i) {
    EXPECT_EQ(got[i],
              testsupport::ReferenceInk(profile, pixels[i].red, pixels[i].green, pixels[i].blue, 6))
        << i;
  }
  const auto* cache = chromexa::WideCacheOf(context.get()->lutSlot[0]);
  EXPECT_EQ(cache->lastIndex, 0x2 << 8 | 0x3 << 4 | 0x1);
  EXPECT_EQ(cache->entries[0x4 << 8 | 0x6 << 4 | 0x2].key,
            chromexa::MakeColorKey(0xA2, 0xB4, 0xC6));
}

// Every entry's key and value bytes and the header's last index of the
// conversion slot's cache against the reference's.
void ExpectCacheAsReference(const ColorContext& context, uint32_t kernel,
                            const ReferenceConverter& reference) {
  const uint8_t* values = nullptr;
  size_t entryBytes = 0;
  int16_t lastIndex = 0;
  const chromexa::LutSlot& slot = context.lutSlot[0];
  if (kernel == 4) {
    values = reinterpret_cast<const uint8_t*>(chromexa::CacheOf(slot)->entries);
    entryBytes = 8;
    lastIndex = chromexa::CacheOf(slot)->lastIndex;
  } else {
    values = reinterpret_cast<const uint8_t*>(chromexa::WideCacheOf(slot)->entries);
    entryBytes = 12;
    lastIndex = chromexa::WideCacheOf(slot)->lastIndex;
  }
  EXPECT_EQ(static_cast<uint32_t>(lastIndex), reference.lastIndex());
  for (size_t e = 0; e < chromexa::kCacheEntries; ++e) {
    const uint8_t* const entry = values + e * entryBytes;
    uint32_t key = 0;
    std::memcpy(&key, entry, 4);
    ASSERT_EQ(key, reference.key(e)) << "entry " << e;
    for (size_t b = 0; b + 4 < entryBytes; ++b) {
      ASSERT_EQ(entry[4 + b], reference.value(e)[b]) << "entry " << e << " byte " << b;
    }
  }
}

// One call of `kernel` over `pixels` into planes: its results and the cache
// it leaves against the reference's.
void ExpectCallAsReference(ConversionContext& context, KernelSet set, uint32_t kernel,
                           ReferenceConverter& reference, const std::vector<Rgb>& pixels) {
  const auto got =
      RunKernel(context.get(), kernel, SourceKind::kRgb, DestKind::kPlanes, pixels, set);
  ASSERT_EQ(got, Expected(reference, pixels, kernel, DestKind::kPlanes));
  ExpectCacheAsReference(*context.get(), kernel, reference);
}

// What the cache holds after each call (every entry's key and value bytes,
// and the header's last index) is what the pixel-by-pixel rule leaves, over
// long lines that cross chunk boundaries: a leading white run, a smooth ramp
// of near colours, runs of one colour, noise, and colours sharing entries.
// Every kernel set of this build, each kernel on a table of its own channel
// count and the 6-channel kernel on a 7-channel table: a context on a
// random profile and that profile's reference, handed to `check`.
template <typename Check>
void ForEachKernelOnARandomTable(std::mt19937& random, Check check) {
  struct Case {
    uint32_t kernel, table;
  };
  for (const KernelSet set : KernelSetsOfThisBuild()) {
    for (const Case c : {Case{4, 4}, Case{6, 6}, Case{7, 7}, Case{6, 7}}) {
      SCOPED_TRACE(testing::Message()
                   << c.kernel << " of " << c.table << " set " << static_cast<int>(set));
      const ReferenceProfile profile = testsupport::RandomProfile(random, c.table);
      ConversionContext context(profile, static_cast<int16_t>(c.table));
      ASSERT_TRUE(context.ok());
      ReferenceConverter reference(profile);
      check(set, c.kernel, context, reference);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(LookupCore, CacheAfterEachCallMatchesTheReference) {
  std::mt19937 random(31337);
  ForEachKernelOnARandomTable(random, [&](KernelSet set, uint32_t kernel,
                                          ConversionContext& context,
                                          ReferenceConverter& reference) {
    for (int call = 0; call < 4; ++call) {
      SCOPED_TRACE(call);
      std::vector<Rgb> pixels(static_cast<size_t>(300 * call), Rgb{255, 255, 255});
      for (int i = 0; i < 1500; ++i) {
        const auto v = static_cast<uint8_t>(i / 3 + 17 * call);
        pixels.push_back({v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2 + i % 2)});
      }
      const auto mixed = testsupport::MixedPixels(random, 1200, call == 3);
      pixels.insert(pixels.end(), mixed.begin(), mixed.end());
      ASSERT_NO_FATAL_FAILURE(ExpectCallAsReference(context, set, kernel, reference, pixels));
    }
  });
}

// Colours the 4096-entry cache has lost come back from the memo behind it:
// a few thousand colours, many sharing cache entries, converted again in
// the same order and shuffled, give the reference's results and leave the
// cache as the reference does, for every kernel set and channel count.
TEST(LookupCore, ColoursBeyondTheCacheMatchTheReference) {
  std::mt19937 random(60606);
  ForEachKernelOnARandomTable(
      random, [&](KernelSet set, uint32_t kernel, ConversionContext& context,
                  ReferenceConverter& reference) {
        std::vector<Rgb> colours;
        for (int i = 0; i < 6000; ++i) {
          // Near colours of a smooth picture, and now and then a far one.
          const auto v = static_cast<uint8_t>(i * 7 / 31);
          colours.push_back(
              i % 13 == 0
                  ? Rgb{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                        static_cast<uint8_t>(random())}
                  : Rgb{v, static_cast<uint8_t>(v + i % 5), static_cast<uint8_t>(255 - v - i % 3)});
        }
        for (int call = 0; call < 3; ++call) {
          SCOPED_TRACE(call);
          if (call == 2) std::shuffle(colours.begin(), colours.end(), random);
          ASSERT_NO_FATAL_FAILURE(ExpectCallAsReference(context, set, kernel, reference, colours));
        }
      });
}

// New curves and cmy table in the context after a conversion: colours the
// cache no longer holds are worked out with them, not taken from results
// kept with the old ones, while the cache's own entries stay as they were.
TEST(LookupCore, NewCurvesAreNotServedOldResults) {
  std::mt19937 random(8128);
  for (const KernelSet set : KernelSetsOfThisBuild()) {
    for (const uint32_t channels : {4u, 7u}) {
      SCOPED_TRACE(testing::Message() << channels << " set " << static_cast<int>(set));
      ReferenceProfile profile = testsupport::RandomProfile(random, channels);
      ConversionContext context(profile, static_cast<int16_t>(channels));
      ASSERT_TRUE(context.ok());
      ReferenceConverter reference(profile);
      std::vector<Rgb> colours;
      for (int i = 0; i < 5000; ++i) {
        colours.push_back({static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                           static_cast<uint8_t>(random())});
      }
      const auto first =
          RunKernel(context.get(), channels, SourceKind::kRgb, DestKind::kPlanes, colours, set);
      ASSERT_EQ(first, Expected(reference, colours, channels, DestKind::kPlanes));
      for (int i = 0; i < 256; ++i) {
        profile.cmy[i] = static_cast<uint8_t>(profile.cmy[i] / 2 + 40);
        profile.curves[1][i] = static_cast<uint8_t>(255 - profile.curves[1][i]);
      }
      std::memcpy(context.get()->cmyTable, profile.cmy.data(), 256);
      std::memcpy(context.get()->inkCurves[1], profile.curves[1].data(), 256);
      const auto second =
          RunKernel(context.get(), channels, SourceKind::kRgb, DestKind::kPlanes, colours, set);
      ASSERT_EQ(second, Expected(reference, colours, channels, DestKind::kPlanes));
      ExpectCacheAsReference(*context.get(), channels, reference);
    }
  }
}

}  // namespace

// Every source layout, read to the last byte of a source that ends with the
// run (so that no key is read from past it), through every kernel set, over
// more than one chunk of pixels, forwards and, with a negative stride from
// the source's last pixel, backwards.
TEST(LookupCore, EverySourceLayoutReadsItsBytes) {
  std::mt19937 random(4242);
  const ReferenceProfile profile = testsupport::RandomProfile(random, 4);
  for (const KernelSet set : KernelSetsOfThisBuild()) {
    for (const testsupport::SourceLayout& layout : testsupport::kSourceLayouts) {
      for (const bool backwards : {false, true}) {
        SCOPED_TRACE(testing::Message() << "format " << layout.format << " set "
                                        << static_cast<int>(set) << " backwards " << backwards);
        ConversionContext context(profile, 4);
        ASSERT_TRUE(context.ok());
        ReferenceConverter reference(profile);
        const bool gray = layout.gray >= 0;
        const auto pixels = testsupport::MixedPixels(random, 300, gray);
        const auto packed = testsupport::PackPixels(pixels, layout, layout.bytes, random);
        const auto source = std::make_unique<uint8_t[]>(packed.size());
        std::memcpy(source.get(), packed.data(), packed.size());
        chromexa::LookupTables tables{};
        ASSERT_EQ(chromexa::PrepareLookup(*context.get(), 4, &tables), common::kOk);
        tables.kernelSet = set;
        const auto bytes = static_cast<ptrdiff_t>(layout.bytes);
        const ptrdiff_t last = (static_cast<ptrdiff_t>(pixels.size()) - 1) * bytes;
        const chromexa::SourceRun run{backwards ? source.get() + last : source.get(),
                                      backwards ? -bytes : bytes,
                                      static_cast<uint8_t>(gray ? 0 : layout.red),
                                      static_cast<uint8_t>(gray ? 0 : layout.green),
                                      static_cast<uint8_t>(gray ? 0 : layout.blue),
                                      static_cast<uint8_t>(gray ? layout.gray : 0)};
        std::vector<uint8_t> out(pixels.size() * 4);
        chromexa::Destination dest{};
        dest.pixels = out.data();
        dest.stride = 4;
        for (uint8_t n = 0; n < 4; ++n) dest.offset[n] = n;
        chromexa::RunLookupKernel(4, gray ? SourceKind::kGray : SourceKind::kRgb, DestKind::kChunky,
                                  tables, run, dest, static_cast<int32_t>(pixels.size()));
        const std::vector<Rgb> order =
            backwards ? std::vector<Rgb>(pixels.rbegin(), pixels.rend()) : pixels;
        const auto want = Expected(reference, order, 4, DestKind::kChunky);
        for (size_t i = 0; i < pixels.size(); ++i) {
          ASSERT_EQ(0, std::memcmp(&out[i * 4], want[i].data(), 4)) << "pixel " << i;
        }
      }
    }
  }
}

// Runs of 1 to 12 pixels (short runs go pixel by pixel, longer ones through
// the chunk passes) in one context after the other, so that each meets the
// cache the runs before it left, for every kernel and kernel set.
TEST(LookupCore, ShortRunsMatchTheReference) {
  std::mt19937 random(5150);
  for (const KernelSet set : KernelSetsOfThisBuild()) {
    for (const KernelCase& c : kKernelCases) {
      SCOPED_TRACE(testing::Message()
                   << "channels " << c.channels << " source " << static_cast<int>(c.source)
                   << " dest " << static_cast<int>(c.dest) << " set " << static_cast<int>(set));
      const ReferenceProfile profile = testsupport::RandomProfile(random, c.tableChannels);
      ConversionContext context(profile, static_cast<int16_t>(c.tableChannels));
      ASSERT_TRUE(context.ok());
      ReferenceConverter reference(profile);
      const auto all = testsupport::MixedPixels(random, 78, c.source == SourceKind::kGray);
      size_t at = 0;
      for (size_t length = 1; length <= 12; ++length) {
        const std::vector<Rgb> pixels(all.begin() + static_cast<ptrdiff_t>(at),
                                      all.begin() + static_cast<ptrdiff_t>(at + length));
        at += length;
        const auto got = RunKernel(context.get(), c.channels, c.source, c.dest, pixels, set);
        ASSERT_EQ(got, Expected(reference, pixels, c.channels, c.dest)) << "length " << length;
      }
    }
  }
}

// Calls whose lengths fall on and beside the groups of eight that the vector
// passes take and the chunk boundaries, one after the other in one context,
// with runs of a colour and changes on every lane: the last pixels of each
// call, the numbering carried across groups and chunks, the listed colours
// left over after whole groups, and the cache each call leaves.
TEST(LookupCore, CallLengthsAroundGroupsAndChunksMatchTheReference) {
  std::mt19937 random(2718);
  ForEachKernelOnARandomTable(random, [&](KernelSet set, uint32_t kernel,
                                          ConversionContext& context,
                                          ReferenceConverter& reference) {
    for (const size_t length : {8u, 9u, 15u, 16u, 17u, 255u, 256u, 257u, 263u, 264u, 265u, 513u}) {
      SCOPED_TRACE(testing::Message() << "length " << length);
      std::vector<Rgb> pixels = testsupport::MixedPixels(random, length, false);
      // A run of one colour over the first group boundary.
      for (size_t i = 5; i < std::min<size_t>(length, 11); ++i) pixels[i] = pixels[4];
      ASSERT_NO_FATAL_FAILURE(ExpectCallAsReference(context, set, kernel, reference, pixels));
    }
  });
}
