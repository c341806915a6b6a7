// Builder of parameter set tables.
#include "paramsettable.h"

#include <stdexcept>

#include "bytewriter.h"

namespace dbwriter {
namespace {

// Packs parameter set fields into fixed-length binary records and computes the identifiers that
// label them. BuildParamSetTable takes the kind from the format word, then writes each record as
// its identifier, the body from EncodeBody and zero padding. EncodeBody picks the field widths for
// the kind and calls the component packers and this helper, which adds the same 60 bytes in every
// kind. The identifier functions stand apart: the caller stores their result in a record before
// building the table.
void Names(ByteWriter& out, const ParamSetRecord& r) {
  out.Text(r.profileName1, 24);
  out.Text(r.profileName2, 24);
  out.U32(r.searchWordA);
  out.U32(r.searchWordB);
  out.Bytes(r.profileTag.data(), 4);
}

// Going through uint16_t stops sign extension: -1 becomes 0xFFFF, not 0xFFFFFFFF.
uint32_t U16(int16_t v) { return static_cast<uint16_t>(v); }

}  // namespace

int FormatKind(uint32_t formatWord) {
  if ((formatWord & 0xFF) == 0) return 0;
  // The low 16 bits are read as signed, so 0xFFFF gives -1, which is why callers must reject
  // negative kinds. 0x0100 gives 0 by the test above, while 0x0101 gives 257.
  return static_cast<int16_t>(formatWord & 0xFFFF);
}

// The five fields fill all 32 bits, and values too wide for their field lose their upper bits
// silently. Flags 1, levels 16, outputBits 2, tableId 5 and methodCode 3 pack to 0x01802A81.
uint32_t PackComponentA(const ComponentRecord& c) {
  return (c.flags & 7) | (c.levels & 0x1F) << 3 | (c.outputBits & 7) << 8 |
         (c.tableId & 0xFFF) << 11 | (c.methodCode & 0x1FF) << 23;
}
uint32_t PackComponentPairA(const ComponentRecord& c) {
  return (c.flags & 7) | (c.tableId & 0xFFF) << 3 | (c.methodCode & 0x1FF) << 15;
}
uint32_t PackComponentPairB(const ComponentRecord& c) {
  return (c.levels & 0xFFFF) | (c.outputBits & 0xFF) << 16;
}
uint32_t PackSelectors(const std::array<ComponentRecord, 8>& components) {
  uint32_t s = 0;
  // Component 0 lands in the top four bits and component 7 in the lowest, so selectors 1 to 8 give
  // 0x12345678.
  for (int i = 0; i < 8; ++i) s |= (components[i].selector & 0xF) << (28 - 4 * i);
  return s;
}

// The lengths have to agree with kRecordWordsOfKind less the identifier word: 160, 292 and 276
// bytes for kinds 0, 1 and 2, which is 40, 73 and 69 words.
std::vector<uint8_t> EncodeBody(int kind, const ParamSetRecord& r) {
  ByteWriter out;
  if (kind == 0) {
    out.Zeros(48);
    out.S32(r.lutIdDefault);
    out.S32(r.lutIdMethod2);
    out.S32(r.inkLutId);
    out.S32(r.halftoneTableId);
    for (const auto& c : r.components) out.U32(PackComponentA(c));
    out.U32(PackSelectors(r.components));
    Names(out, r);
  } else if (kind == 1) {
    out.Zeros(16);
    out.S32(r.lutIdDefault);
    out.S32(r.lutIdMethod2);
    out.S32(r.lutIdMethod3);
    out.S32(r.inkLutId);
    out.S32(r.halftoneTableId);
    for (const auto& c : r.components) {
      out.U32(PackComponentPairA(c));
      out.U32(PackComponentPairB(c));
    }
    out.U32(PackSelectors(r.components));
    Names(out, r);
    out.Zeros(128);
  } else if (kind == 2) {
    out.Zeros(8);
    // This kind stores table ids in 16 bits, so larger values are cut: 65541 would be written as
    // 5.
    out.S16(static_cast<int16_t>(r.lutIdDefault));
    out.S16(static_cast<int16_t>(r.lutIdMethod2));
    out.S16(static_cast<int16_t>(r.lutIdMethod3));
    out.S16(static_cast<int16_t>(r.inkLutId));
    out.Zeros(2);
    out.S16(static_cast<int16_t>(r.halftoneTableId));
    for (const auto& c : r.components) {
      out.U32(PackComponentPairA(c));
      out.U32(PackComponentPairB(c));
    }
    out.U32(PackSelectors(r.components));
    Names(out, r);
    out.Zeros(128);
  } else {
    throw std::invalid_argument("parameter set kind must be 0, 1 or 2");
  }
  return out.Take();
}

std::vector<uint8_t> BuildParamSetTable(uint32_t formatWord,
                                        const std::vector<ParamSetRecord>& records,
                                        uint32_t recordWords) {
  const int kind = FormatKind(formatWord);
  // Must come before kRecordWordsOfKind is indexed, as FormatKind can return values outside 0 to
  // 2.
  if (kind < 0 || kind > 2) throw std::invalid_argument("parameter set kind must be 0, 1 or 2");
  if (recordWords == 0) recordWords = kRecordWordsOfKind[kind];
  // A length below the kind's own would make the padding subtraction in the loop wrap around.
  if (recordWords < kRecordWordsOfKind[kind]) throw std::invalid_argument("record too short");
  ByteWriter out;
  out.U32(formatWord);
  out.U32(static_cast<uint32_t>(records.size()));
  out.U32(recordWords);
  for (const auto& r : records) {
    const size_t start = out.size();
    out.U32(r.identifier);
    out.Bytes(EncodeBody(kind, r));
    // Fills up to the chosen length: a kind 1 record of 80 words has 320 - 296 = 24 zero bytes at
    // its end.
    out.Zeros(start + 4 * static_cast<size_t>(recordWords) - out.size());
  }
  return out.Take();
}

// Fields start at bits 0, 5, 14 and 16. With selectorA 1, printMode 2, printModeFlag 1 and
// selectorB 3 the result is 0x34041.
uint32_t IdentifierMethod0(const JobSettings& s) {
  return (U16(s.selectorA) & 0x1F) | (U16(s.printMode) & 0x1FF) << 5 |
         (U16(s.printModeFlag) & 3) << 14 | (U16(s.selectorB) & 0xFF) << 16;
}

uint32_t IdentifierMethod1(const JobSettings& s) {
  // 127 counts as 0 here; masked to four bits without this step it would become 15.
  const uint32_t e = s.selectorE == 127 ? 0 : U16(s.selectorE);
  // selectorB has only five bits here, against eight in IdentifierMethod0, which makes room for
  // selectorC at bit 21, selectorD at bit 23 and selectorE at bit 25.
  return (U16(s.selectorA) & 0x1F) | (U16(s.printMode) & 0x1FF) << 5 |
         (U16(s.printModeFlag) & 3) << 14 | (U16(s.selectorB) & 0x1F) << 16 |
         (U16(s.selectorC) & 3) << 21 | (U16(s.selectorD) & 3) << 23 | (e & 0xF) << 25;
}

uint32_t IdentifierForKind(int kind, const JobSettings& s) {
  return kind == 2 ? IdentifierMethod1(s) : IdentifierMethod0(s);
}

}  // namespace dbwriter
