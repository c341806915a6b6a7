// The handle's lifecycle through the exports: open, bind (result values,
// settings checks, method codes), re-bind, failures that leave it open.
#include "halftone/halftonehandle.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dotrune.h"
#include "tests/halftone/halftonefixture.h"
#include "tests/support/fixtures.h"

namespace {

using common::ERR_FILEIO;
using common::ERR_GROUP_METHOD;
using common::ERR_INVALID;
using halftonetest::HalftoneJob;

// Drives the exported handle functions against databases written by HalftoneJob and reads the
// handle's fields between calls. Handle opens one handle for the length of a test and closes it at
// the end, which also covers tests that stop at a failed ASSERT. A job is edited first, then
// written, then bound through its settings. In these tests a bind with active components returns
// 256 plus their count, while jobs without active components and query jobs return 0.
class Handle {
 public:
  Handle() { EXPECT_EQ(HT2Open(&handle_), 0); }
  ~Handle() { HT2Close(handle_); }
  HalftoneHandle* get() const { return handle_; }
  HalftoneHandle* operator->() const { return handle_; }

 private:
  HalftoneHandle* handle_ = nullptr;
};

TEST(HalftoneHandle, OpenAndCloseGuards) {
  EXPECT_EQ(HT2Open(nullptr), ERR_INVALID);
  Handle h;
  ASSERT_NE(h.get(), nullptr);
  EXPECT_EQ(h->magic, dotrune::HANDLE_MAGIC);
  EXPECT_EQ(h->state, dotrune::STATE_OPEN);
  HT2Close(nullptr);
  // A block whose first words are not an open handle is left alone.
  alignas(HalftoneHandle) uint8_t notAHandle[sizeof(HalftoneHandle)] = {};
  HT2Close(reinterpret_cast<HalftoneHandle*>(notAHandle));
  JobSettings s = testsupport::MakeSettings("", "x");
  EXPECT_EQ(HT2Init(&s, nullptr), ERR_INVALID);
  EXPECT_EQ(HT2Init(&s, reinterpret_cast<HalftoneHandle*>(notAHandle)), ERR_INVALID);
}

TEST(HalftoneHandle, FourOneBitInksGive260) {
  HalftoneJob job;
  for (int i = 0; i < 4; ++i) job.AddDitherComponent(i);
  job.Write();
  Handle h;
  // 256 + 4 components.
  EXPECT_EQ(HT2Init(&job.settings, h.get()), 260);
  EXPECT_EQ(h->state, dotrune::STATE_INIT);
  EXPECT_EQ(h->layoutCode, dotrune::LAYOUT_NONE);
  EXPECT_EQ(h->maxPixels, 1000);
  for (int i = 0; i < 4; ++i) EXPECT_NE(h->methodState[i].data, nullptr);
  // Binding again releases the first job's states (ASan sees any leak).
  EXPECT_EQ(HT2InitComponent(&job.settings, h.get()), 260);
  // The state tells which of the two bind functions ran last, although both return the same value
  // here.
  EXPECT_EQ(h->state, dotrune::STATE_COMPONENT);
}

TEST(HalftoneHandle, EveryOrderedDitherCodeStarts) {
  // Codes 0, 2, 300 and 301 reach registry indexes 0 and 1; code 256 on
  // component 0 makes four components count as three.
  struct Case {
    uint32_t codes[4];
    int32_t result;
    int32_t index1;
  };
  // In the first row code 0 gives component 0 index 0, and code 2 gives component 1 index 1. In
  // the second, code 256 also reaches index 0 but lowers the result from 260 to 259.
  const Case cases[] = {{{0, 2, 300, 301}, 260, 1}, {{256, 2, 0, 0}, 259, 1}};
  for (const Case& c : cases) {
    HalftoneJob job;
    for (int i = 0; i < 4; ++i) job.AddDitherComponent(i, 1, c.codes[i]);
    job.Write();
    Handle h;
    EXPECT_EQ(HT2Init(&job.settings, h.get()), c.result);
    EXPECT_EQ(h->components[1].methodIndex, c.index1);
    EXPECT_EQ(h->components[0].methodIndex, 0);
  }
}

TEST(HalftoneHandle, AllComponentsAbsentGiveZero) {
  HalftoneJob job;
  job.Write();
  Handle h;
  // Components with outputBits 0 are absent. A job made only of those still binds: the result 0 is
  // a success and the state moves on to STATE_INIT.
  EXPECT_EQ(HT2Init(&job.settings, h.get()), 0);
  EXPECT_EQ(h->componentCount, 0);
  EXPECT_EQ(h->state, dotrune::STATE_INIT);
}

TEST(HalftoneHandle, FailuresLeaveTheHandleOpenAndEmpty) {
  struct Case {
    const char* what;
    // The edit runs before Write, so it can change the settings as well as the records stored in
    // the database.
    void (*edit)(HalftoneJob&);
    int16_t status;
  };
  const Case cases[] = {
      {"query job with export mode",
       [](HalftoneJob& j) {
         j.settings.printMode = 256;
         j.settings.exportMode = 1;
       },
       ERR_INVALID},
      {"line wrap without enable",
       [](HalftoneJob& j) {
         j.settings.lineWrapEnable = 0;
         j.settings.lineWrap = 5;
       },
       ERR_INVALID},
      {"method code 4 on an absent component",
       [](HalftoneJob& j) { j.components[5].methodCode = 4; }, ERR_INVALID},
      {"method code 307", [](HalftoneJob& j) { j.components[1].methodCode = 307; }, ERR_INVALID},
      {"missing component table on an absent component",
       [](HalftoneJob& j) { j.components[6].tableId = 77; }, ERR_FILEIO},
      {"halftone table id 0", [](HalftoneJob& j) { j.halftoneTableId = 0; }, ERR_INVALID},
      {"halftone table missing", [](HalftoneJob& j) { j.halftoneTableId = 55; }, ERR_FILEIO},
      {"database missing",
       [](HalftoneJob& j) { std::strcpy(j.settings.databaseName, "absent.db"); }, ERR_INVALID},
      {"group method under HT2Init",
       [](HalftoneJob& j) {
         j.components[2].outputBits = 1;
         j.components[2].methodCode = 306;
       },
       ERR_GROUP_METHOD},
      {"dither matrix missing",
       [](HalftoneJob& j) {
         j.components[3].outputBits = 1;
         j.components[3].levels = 2;
       },
       ERR_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HalftoneJob job;
    job.AddDitherComponent(0);
    c.edit(job);
    job.Write();
    // This job is bound first so that the handle has something to lose: the checks below then show
    // that a failed bind also drops the earlier job's states and components. Each job has its own
    // temporary directory, so the two databases do not overwrite each other.
    HalftoneJob good;
    good.AddDitherComponent(0);
    good.Write();
    Handle h;
    // One active component: 256 + 1.
    ASSERT_EQ(HT2Init(&good.settings, h.get()), 257);
    EXPECT_EQ(HT2Init(&job.settings, h.get()), c.status);
    EXPECT_EQ(h->state, dotrune::STATE_OPEN);
    EXPECT_EQ(h->componentCount, 0);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(h->methodState[i].data, nullptr);
      EXPECT_EQ(h->components[i].outputBits, 0);
    }
  }
}

TEST(HalftoneHandle, ComponentFlagsWord) {
  common::ComponentEntry entry{};
  entry.flags = 0xF;  // only bits 0-2 count
  entry.selector = 0x1A;
  JobSettings s = testsupport::MakeSettings("", "x");
  // Flags 0xF are cut to 0x7, and of selector 0x1A only the low four bits, 0xA, are kept and moved
  // to bit 16.
  EXPECT_EQ(dotrune::ComponentFlags(entry, s), 0x7u | 0xAu << 16);
  s.exportMode = 1;
  s.printModeFlag = 2;
  EXPECT_EQ(dotrune::ComponentFlags(entry, s),
            0x7u | dotrune::FLAG_EXPORT | dotrune::FLAG_INVERT | 0xAu << 16);
  // exportMode is still 1 here, so this checks that the query flag replaces the export flag and is
  // not added to it.
  s.printMode = 256;  // a query job is never also an export job
  EXPECT_EQ(dotrune::ComponentFlags(entry, s),
            0x7u | dotrune::FLAG_QUERY | dotrune::FLAG_INVERT | 0xAu << 16);
}

TEST(HalftoneHandle, QueryJobExportsMatrices) {
  HalftoneJob job;
  job.settings.printMode = 256;
  for (int i = 0; i < 4; ++i) job.AddDitherComponent(i);
  job.components[5].outputBits = 1;  // no table: this component is left out
  job.components[5].levels = 2;
  job.Write();
  Handle h;
  EXPECT_EQ(HT2Init(&job.settings, h.get()), 0);
  EXPECT_EQ(h->componentCount, 1);
  for (int i = 0; i < 8; ++i) {
    // Components 0 to 3 each get an export block. Component 5 is active but gets none, and its
    // missing table does not fail the job.
    EXPECT_EQ(h->exportBlock[i].data != nullptr, i < 4) << i;
    EXPECT_EQ(h->methodState[i].data, nullptr);
    EXPECT_EQ(h->components[i].outputBits, 0);
  }
  const uint8_t src[8] = {};
  uint8_t dst[8] = {};
  // A query job leaves no method state behind, so there is nothing to print with and the call must
  // be refused.
  EXPECT_EQ(HT2Binary(src, dst, PF_CMYK32, 0, 1, 0, 0, 0, 0, 0, 0, h.get()), ERR_INVALID);
}

}  // namespace
