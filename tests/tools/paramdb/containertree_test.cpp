// Container trees: the encoder lays containers out as the fixture writer
// does, the decoder gives the same tree back and names the offset of a fault.
#include "containertree.h"

#include <gtest/gtest.h>

#include <fstream>

#include "dbbuild.h"
#include "halftone/tablecontainer.h"
#include "halftonetables.h"
#include "scrambling.h"

namespace {

using paramdb::Container;
using paramdb::ContainerItem;

// Encodes hand-built container trees to bytes, decodes them again and overwrites single words to
// see which faults are reported. One sample tree with a nested container feeds the layout,
// round-trip, scrambling and fault tests; they address its items by index and its words by byte
// offset, so changing the order of items means recomputing those numbers. A container starts with
// a 16-byte header, followed by 8 bytes for each item. Scrambled trees need a scrambler to encode,
// and the last test lets the halftone library undo the scrambling.
Container Sample() {
  Container inner;
  inner.items = {ContainerItem::Name("HTNOISE000"), ContainerItem::Int(3), ContainerItem::Int(1),
                 ContainerItem::Int(0), ContainerItem::Array(1, true, {-1, 0, 1})};
  Container c;
  c.items = {ContainerItem::Name("HTTEST000"),
             ContainerItem::Int(0xFFFFFFFFu),
             ContainerItem::Array(2, true, {-32768, 0, 32767}),
             ContainerItem::Array(1, false, {0, 255}),
             ContainerItem::Array(4, true, {-5}),
             ContainerItem::Nested(inner)};
  return c;
}

TEST(ContainerTree, LayoutMatchesTheFixtureWriter) {
  const std::vector<uint8_t> noise =
      dbwriter::ContainerBuilder("HTNOISE000").Int(3).Int(1).Int(0).ArrayS8({-1, 0, 1}).Build();
  const std::vector<uint8_t> expected = dbwriter::ContainerBuilder("HTTEST000")
                                            .Int(-1)
                                            .ArrayS16({-32768, 0, 32767})
                                            .ArrayU8({0, 255})
                                            .ArrayS32({-5})
                                            .Container(noise)
                                            .Build();
  // Int(-1) in the fixture writer and 0xFFFFFFFF in the tree are the same 32 bits, so both sides
  // agree although they spell the item differently.
  EXPECT_EQ(paramdb::EncodeContainer(Sample()), expected);
}

TEST(ContainerTree, DecodeGivesTheTreeBack) {
  Container c = Sample();
  c.padding = 8;
  std::vector<uint8_t> bytes = paramdb::EncodeContainer(c);
  const Container back = paramdb::DecodeContainer(bytes.data(), bytes.size());
  // The trees are compared through their encoded bytes; the checks below then pin single decoded
  // values, such as signed elements keeping their sign.
  EXPECT_EQ(paramdb::EncodeContainer(back), paramdb::EncodeContainer(c));
  EXPECT_EQ(back.padding, 8u);
  ASSERT_EQ(back.items.size(), 6u);
  EXPECT_EQ(back.items[2].elements, (std::vector<int64_t>{-32768, 0, 32767}));
  EXPECT_EQ(back.items[3].flag30, false);
  EXPECT_EQ(back.items[5].container->items[4].elements, (std::vector<int64_t>{-1, 0, 1}));
}

TEST(ContainerTree, ScrambledContainersComeBackThroughTheLibraryScrambler) {
  Container c = Sample();
  c.scrambled = true;
  c.items[5].container->scrambled = true;
  std::vector<uint8_t> bytes = paramdb::EncodeContainer(c, paramdb::Scrambler());
  std::vector<uint8_t> plain = paramdb::EncodeContainer(Sample());
  EXPECT_NE(bytes, plain);
  // Byte 15 is the last header byte; its top bit must be set in a scrambled container.
  EXPECT_EQ(bytes[15] & 0x80, 0x80);
  // Decoding works on a copy, so that bytes keeps the scrambled form for the comparison below.
  std::vector<uint8_t> copy = bytes;
  const Container back =
      paramdb::DecodeContainer(copy.data(), copy.size(), 0, paramdb::Unscrambler());
  EXPECT_TRUE(back.scrambled);
  EXPECT_TRUE(back.items[5].container->scrambled);
  EXPECT_EQ(paramdb::EncodeContainer(back, paramdb::Scrambler()), bytes);
  EXPECT_THROW(paramdb::EncodeContainer(c), std::invalid_argument);  // no scrambler given
}

TEST(ContainerTree, FaultsNameTheirOffset) {
  struct Case {
    const char* what;
    // A byte offset, not a word index: 32 is 16 + 2 * 8, the descriptor of item 2, and 36 its data
    // position; 60 is 16 + 5 * 8 + 4, the position of the nested container, where 0 points back at
    // the parent.
    size_t at;  // word to overwrite
    uint32_t value;
    const char* expected;
  };
  // Item 2 (the 16-bit array) sits at 16 + 2 * 8; the nested container at item 5.
  static constexpr Case kCases[] = {
      {"bad magic", 0, 0x12345678, "offset 0: no container magic"},
      {"size past the data", 4, 100000, "offset 4: container size"},
      {"bad descriptor", 32, 0x80000001u, "offset 32: invalid item descriptor"},
      {"array outside", 36, 0xFFFF0, "offset 36: array data outside"},
      {"item count", 8, 1000, "offset 8: items beyond the container"},
      {"nested container at its parent's start", 60, 0, "offset 60: nested container overlaps"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> bytes = paramdb::EncodeContainer(Sample());
    dbwriter::SetContainerWord(bytes, k.at, k.value);
    try {
      paramdb::DecodeContainer(bytes.data(), bytes.size());
      ADD_FAILURE() << "no fault found";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(k.expected), std::string::npos) << e.what();
    }
  }
  // A fault inside the nested container is named with the entry's base offset.
  std::vector<uint8_t> bytes = paramdb::EncodeContainer(Sample());
  // This position counts from the start of the outer container, so with a base of 1000 the missing
  // magic is named at 1000 plus the position.
  const uint32_t nested = dbwriter::ContainerWord(bytes, 16 + 5 * 8 + 4);
  dbwriter::SetContainerWord(bytes, nested, 0);
  try {
    paramdb::DecodeContainer(bytes.data(), bytes.size(), 1000);
    ADD_FAILURE() << "no fault found";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "offset " + std::to_string(1000 + nested) + ": no container magic");
  }
}

TEST(ContainerTree, DeepNestingIsRefused) {
  Container c;
  c.items = {ContainerItem::Name("LEAF")};
  // Wraps the leaf 17 times, giving 18 containers one inside another.
  for (int depth = 0; depth < 17; ++depth) {
    Container outer;
    outer.items = {ContainerItem::Name("NEST"), ContainerItem::Nested(c)};
    c = outer;
  }
  std::vector<uint8_t> bytes = paramdb::EncodeContainer(c);
  EXPECT_THROW(paramdb::DecodeContainer(bytes.data(), bytes.size()), std::runtime_error);
  // Stepping in twice leaves 15 wraps around the leaf, 16 containers in all, which must still
  // decode.
  Container shallow = *c.items[1].container->items[1].container;
  bytes = paramdb::EncodeContainer(shallow);
  EXPECT_NO_THROW(paramdb::DecodeContainer(bytes.data(), bytes.size()));
}

TEST(ContainerTree, EncoderRefusesWhatCannotBeStored) {
  Container c;
  // The name has 21 characters and must be refused, not cut short.
  c.items = {ContainerItem::Name("A_NAME_LONGER_THAN_16")};
  EXPECT_THROW(paramdb::EncodeContainer(c), std::invalid_argument);
  // 300 does not fit the single signed byte an element of this array has.
  c.items = {ContainerItem::Name("X"), ContainerItem::Array(1, true, {300})};
  EXPECT_THROW(paramdb::EncodeContainer(c), std::invalid_argument);
}

}  // namespace

namespace {

// The halftone library restores what the tool scrambles: every scrambled
// table of the sample printer, validated by the library, equals the same
// table written plain.
TEST(ContainerTree, TheLibraryRestoresScrambledTablesOfTheSample) {
  std::ifstream sample(PARAMDB_SAMPLE_JSON);
  const nlohmann::json description = nlohmann::json::parse(sample);
  int scrambled = 0;
  for (const auto& table : description["halftoneTables"]) {
    for (const auto& [kind, body] : table.items()) {
      // The id is a number rather than an object, and a plain table has nothing to restore; both
      // are passed over.
      if (!body.is_object() || !body.value("scrambled", false)) continue;
      SCOPED_TRACE(table["id"].get<int>());
      nlohmann::json plainTable = table;
      plainTable[kind]["scrambled"] = false;
      // Builds a database holding just this table and returns its first entry's data by value, so
      // the bytes outlive the temporary database.
      const auto build = [](const nlohmann::json& t) {
        return paramdb::BuildDatabase({{"halftoneTables", {t}}}, "", paramdb::Scrambler())
            .entries()[0]
            .data;
      };
      std::vector<uint8_t> bytes = build(table);
      const std::vector<uint8_t> plain = build(plainTable);
      EXPECT_NE(bytes, plain);
      // ValidateContainer restores the bytes in place: they differ from the plain build before
      // this call and must equal it afterwards.
      ASSERT_EQ(dotrune::ValidateContainer(bytes.data(), bytes.size()), common::kOk);
      EXPECT_EQ(bytes, plain);
      ++scrambled;
    }
  }
  // Keeps the test from passing on a sample that has no scrambled tables to compare.
  EXPECT_GE(scrambled, 2);
}

}  // namespace
