// Table containers: validation of untrusted containers (bounds, kinds,
// nesting), scrambled bodies restored exactly, and the item reader.
#include "halftone/tablecontainer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "halftone/scrambler.h"
#include "halftonetables.h"

namespace {

using common::ERR_INVALID;
using common::kOk;
using dbwriter::ContainerBuilder;
using dbwriter::SetContainerWord;
using dotrune::ValidateContainer;

// The vector is not const because validation restores scrambled bodies in place. The size passed
// is that of the whole entry, which may be larger than the container's own totalSize.
common::Status Validate(std::vector<uint8_t>& bytes) {
  return ValidateContainer(bytes.data(), bytes.size());
}

// Item order, which the tests below rely on: 0 the name, 1 the integer -5, 2 the nested container,
// 3 the signed 16-bit array.
std::vector<uint8_t> Sample() {
  const std::vector<uint8_t> nested =
      ContainerBuilder("INNER000").Int(7).ArrayU8({1, 2, 3}).Build();
  return ContainerBuilder("OUTER000").Int(-5).Container(nested).ArrayS16({-1, 2, 300}).Build();
}

TEST(ValidateContainer, AcceptsWellFormedTrees) {
  std::vector<uint8_t> bytes = Sample();
  EXPECT_EQ(Validate(bytes), kOk);
  // Bytes after the container inside the loaded entry are not looked at.
  bytes.resize(bytes.size() + 24, 0xEE);
  EXPECT_EQ(Validate(bytes), kOk);
}

// Each edit makes the container lie about its own structure.
TEST(ValidateContainer, RefusesContainersThatDoNotFit) {
  const std::vector<uint8_t> good = Sample();
  // An item takes 8 bytes: a descriptor word, then a word with its value or its data's offset. The
  // second word of item 2 is therefore at 16 + 8 * 2 + 4 = 36.
  const size_t item = 16;  // items follow the header; item 0 is the name
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  };
  // Offsets are chosen to leave too little room. The array needs 3 * 2 = 6 bytes but gets 4, and
  // the nested container gets 8 where its header alone takes 16. The last case enlarges the count,
  // which shares the descriptor word with the kind.
  const Case cases[] = {
      {"bad magic", 0, 0x50178517u},
      {"totalSize below 16", 4, 12},
      {"totalSize beyond the entry", 4, static_cast<uint32_t>(good.size() + 8)},
      {"item table beyond totalSize", 8, 1000},
      {"descriptor 0", item + 8, 0},
      {"top bit set, unknown kind", item + 8, 0x81000000u},
      {"name field outside", item + 4, static_cast<uint32_t>(good.size() - 8)},
      {"name field in the header", item + 4, 4},
      {"nested container outside", item + 8 * 2 + 4, static_cast<uint32_t>(good.size() - 8)},
      {"array data outside", item + 8 * 3 + 4, static_cast<uint32_t>(good.size() - 4)},
      {"array count too large", item + 8 * 3, 0x44000000u | 0x03FFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy per case, so a refusal comes from that one edit.
    std::vector<uint8_t> bytes = good;
    SetContainerWord(bytes, c.offset, c.value);
    EXPECT_EQ(Validate(bytes), ERR_INVALID);
  }
  std::vector<uint8_t> truncated = good;
  // One byte short: totalSize now exceeds the entry.
  truncated.resize(truncated.size() - 1);
  EXPECT_EQ(Validate(truncated), ERR_INVALID);
  // Shorter than the 16-byte header, so the header fields themselves do not fit.
  std::vector<uint8_t> tiny(good.begin(), good.begin() + 12);
  EXPECT_EQ(Validate(tiny), ERR_INVALID);
}

TEST(ValidateContainer, RefusesABadNestedMagic) {
  std::vector<uint8_t> bytes = Sample();
  // The offset counts from the start of the outer container, and the magic is the first word found
  // there.
  const uint32_t nestedAt = dbwriter::ContainerWord(bytes, 16 + 8 * 2 + 4);
  SetContainerWord(bytes, nestedAt, 0x12345678u);
  EXPECT_EQ(Validate(bytes), ERR_INVALID);
}

TEST(ValidateContainer, BoundsNestingDepthAndSharedWork) {
  std::vector<uint8_t> deep = ContainerBuilder("LEAF0000").Build();
  // Wraps the leaf kMaxContainerDepth times, which is the deepest tree still accepted; one more
  // wrapper below must be refused.
  for (int depth = 0; depth < dotrune::kMaxContainerDepth; ++depth) {
    deep = ContainerBuilder("NODE0000").Container(deep).Build();
  }
  std::vector<uint8_t> ok = deep;
  EXPECT_EQ(Validate(ok), kOk);
  std::vector<uint8_t> tooDeep = ContainerBuilder("NODE0000").Container(deep).Build();
  EXPECT_EQ(Validate(tooDeep), ERR_INVALID);

  // Every item of each level naming the same sub-container would cost
  // items^depth visits; the work bound refuses it instead of hanging.
  ContainerBuilder leaf("LEAF0000");
  for (int i = 0; i < 60; ++i) leaf.Int(i);
  std::vector<uint8_t> shared = leaf.Build();
  for (int level = 0; level < 5; ++level) {
    ContainerBuilder node("NODE0000");
    node.Container(shared);
    // Placeholders with offset 0, because the sub-container's position is known once Build has
    // laid out the node.
    for (int i = 0; i < 60; ++i) node.RawItem(dotrune::ITEM_CONTAINER, 0);
    std::vector<uint8_t> built = node.Build();
    const uint32_t nestedAt = dbwriter::ContainerWord(built, 16 + 8 + 4);
    // Item 1 is the real sub-container and items 2 to 61 are pointed at it. With 61 references on
    // each of 5 levels, a plain walk would reach the leaf 61^5, about 845 million, times.
    for (int i = 0; i < 60; ++i) SetContainerWord(built, 16 + 8 * (2 + i) + 4, nestedAt);
    shared = built;
  }
  EXPECT_EQ(Validate(shared), ERR_INVALID);
}

TEST(Scrambler, RoundTripsEveryBodyLength) {
  std::mt19937 random(5);
  // Lengths advance by 8 because a scrambled body must be a multiple of 8 bytes long.
  for (uint32_t length = 8; length <= 96; length += 8) {
    std::vector<uint8_t> plain(length);
    for (auto& b : plain) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> body = plain;
    dotrune::ScrambleBody(body.data(), length);
    // Without this check, a pair of functions that did nothing would pass the round trip.
    EXPECT_NE(body, plain) << length;
    dotrune::UnscrambleBody(body.data(), length);
    EXPECT_EQ(body, plain) << length;
  }
}

TEST(ValidateContainer, RestoresScrambledContainers) {
  // Nested containers may be scrambled inside a scrambled container.
  const std::vector<uint8_t> nested = ContainerBuilder("INNER000").Int(9).ArrayU8({4, 5}).Build();
  ContainerBuilder outer("OUTER000");
  outer.Int(3).Container(ContainerBuilder("INNER000").Int(9).ArrayU8({4, 5}).BuildScrambled());
  std::vector<uint8_t> bytes = outer.BuildScrambled();
  EXPECT_EQ(dotrune::ContainerFlags(bytes.data()), dotrune::CONTAINER_SCRAMBLED);
  ASSERT_EQ(Validate(bytes), kOk);

  // Validation clears the flag along with restoring the body, so the bytes now read as a plain
  // container.
  EXPECT_EQ(dotrune::ContainerFlags(bytes.data()), 0u);
  int32_t value = 0;
  ASSERT_TRUE(dotrune::ItemInt(bytes.data(), 1, &value));
  EXPECT_EQ(value, 3);
  const uint8_t* inner = dotrune::ItemContainer(bytes.data(), 2);
  ASSERT_NE(inner, nullptr);
  // The copy starts at the inner header, so the comparison also proves that the inner flag was
  // cleared.
  const std::vector<uint8_t> restored(inner, inner + nested.size());
  EXPECT_EQ(restored, nested);
}

TEST(ValidateContainer, ChecksScrambledBodyLength) {
  // Bit 31 clear: no length rule for the body.
  std::vector<uint8_t> plain = ContainerBuilder("A").Build();
  // A 16-byte header plus a 12-byte body. The item count is set to 0 so that the leftover name
  // item is not interpreted.
  plain.resize(28);
  SetContainerWord(plain, 4, 28);
  SetContainerWord(plain, 8, 0);
  EXPECT_EQ(Validate(plain), kOk);
  // Bit 31 set and a body of 12 bytes.
  SetContainerWord(plain, 12, dotrune::CONTAINER_SCRAMBLED);
  // 12 is not a multiple of 8, so the flag alone turns an accepted container into a refused one.
  EXPECT_EQ(Validate(plain), ERR_INVALID);
}

TEST(ValidateContainer, RechecksPartsThatAScrambledBodyOverlaps) {
  // B is a scrambled container without items whose body is A's bytes; A is
  // checked first (while still intact), then restoring B rewrites it.
  const std::vector<uint8_t> a = ContainerBuilder("INNER000").Int(1).Int(2).Build();
  std::vector<uint8_t> b(16, 0);
  SetContainerWord(b, 0, dotrune::CONTAINER_MAGIC);
  // B's totalSize spans A's bytes, which makes them B's body.
  SetContainerWord(b, 4, static_cast<uint32_t>(16 + a.size()));
  SetContainerWord(b, 12, dotrune::CONTAINER_SCRAMBLED);
  b.insert(b.end(), a.begin(), a.end());
  std::vector<uint8_t> bytes =
      ContainerBuilder("OUTER000").RawItem(dotrune::ITEM_CONTAINER, 0).Container(b).Build();
  const uint32_t bAt = dbwriter::ContainerWord(bytes, 16 + 8 * 2 + 4);
  // Item 1 now names A, right behind B's 16-byte header, and precedes item 2, which names B.
  // Unscrambling bytes that were never scrambled garbles A, so the earlier check of A no longer
  // holds.
  SetContainerWord(bytes, 16 + 8 + 4, bAt + 16);
  EXPECT_EQ(Validate(bytes), ERR_INVALID);
}

// Reads every item of an accepted tree the way the methods do; under the
// sanitizers any read outside the entry fails the test.
uint64_t Walk(const uint8_t* c, int depth) {
  uint64_t sum = 0;
  dotrune::TableItem item;
  // ReadItem returns false past the last item, which ends the loop. It is given no entry size, so
  // the tree must have been validated before.
  for (uint32_t i = 0; dotrune::ReadItem(c, i, &item); ++i) {
    if (item.kind == dotrune::ItemKind::kName) {
      for (uint32_t k = 0; k < dotrune::kNameFieldBytes; ++k) sum += item.data[k];
    } else if (item.kind == dotrune::ItemKind::kArray) {
      for (uint32_t k = 0; k < item.elementCount * item.elementSize; ++k) sum += item.data[k];
    } else if (item.kind == dotrune::ItemKind::kContainer) {
      EXPECT_LE(depth, dotrune::kMaxContainerDepth);
      sum += Walk(item.data, depth + 1);
    }
  }
  return sum;
}

TEST(ValidateContainer, DamagedTreesAreRefusedOrStayInside) {
  std::vector<uint8_t> plain = Sample();
  std::vector<uint8_t> scrambled =
      ContainerBuilder("OUTER000")
          .Container(ContainerBuilder("INNER000").Int(7).ArrayU8({1, 2, 3}).BuildScrambled())
          .ArrayS16({4, 5})
          .BuildScrambled();
  std::mt19937 random(17);
  int accepted = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    std::vector<uint8_t> bytes = trial % 2 == 0 ? plain : scrambled;
    // One to four edits, which may hit the same byte. Even trials damage the plain tree, odd ones
    // the scrambled tree.
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % bytes.size();
      // Small values aimed at the words that hold offsets and counts.
      bytes[at] = static_cast<uint8_t>(random() % 3 == 0 ? random() : random() % 128);
    }
    // About one trial in eight is also cut short, possibly to an empty entry.
    if (random() % 8 == 0) bytes.resize(random() % bytes.size());
    // An exact-size heap copy, so that any read past the entry is caught.
    std::vector<uint8_t> entry(bytes);
    if (ValidateContainer(entry.data(), entry.size()) == kOk) {
      ++accepted;
      (void)Walk(entry.data(), 0);
    }
  }
  // If nothing were accepted, Walk would never run and the trials would say nothing about reads.
  EXPECT_GT(accepted, 0);
}

TEST(ReadItem, ResolvesKindsAndElements) {
  std::vector<uint8_t> bytes = Sample();
  // The readers below take just a pointer, so the bounds have to be established here first.
  ASSERT_EQ(Validate(bytes), kOk);
  const uint8_t* c = bytes.data();
  EXPECT_TRUE(dotrune::ContainerIsNamed(c, "OUTER000"));
  // A prefix of the stored name is not a match.
  EXPECT_FALSE(dotrune::ContainerIsNamed(c, "OUTER00"));
  EXPECT_FALSE(dotrune::ItemIsName(c, 1, "OUTER000"));
  int32_t value = 0;
  EXPECT_TRUE(dotrune::ItemInt(c, 1, &value));
  EXPECT_EQ(value, -5);
  // Item 2 is a container: asking for the wrong kind fails rather than returning its offset as a
  // number.
  EXPECT_FALSE(dotrune::ItemInt(c, 2, &value));
  EXPECT_EQ(dotrune::ItemContainer(c, 1), nullptr);
  dotrune::TableItem item;
  // Items run from 0 to 3, so 4 is the first index past the end.
  EXPECT_FALSE(dotrune::ReadItem(c, 4, &item));
  ASSERT_TRUE(dotrune::ReadItem(c, 3, &item));
  EXPECT_EQ(item.kind, dotrune::ItemKind::kArray);
  EXPECT_EQ(item.elementCount, 3u);
  EXPECT_EQ(item.elementSize, 2u);
  EXPECT_TRUE(item.isSigned);
  // -1 must come back sign-extended, not as 65535, and 300 (0x012C) needs both of its bytes.
  EXPECT_EQ(dotrune::ArrayElementS16(item, 0), -1);
  EXPECT_EQ(dotrune::ArrayElementS16(item, 2), 300);
}

}  // namespace
