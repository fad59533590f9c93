/*
 * Exercises the fixed-size UTF-16 buffer at the edge of its capacity, which includes the
 * terminator, so N units of room hold N-1 of text. Operations that may abort run inside
 * run_until_end, whose result tells a normal return from an abort and lets the test go on.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/wide_buffer.h"
#include "fake/fake.h"
#include "support/process_end.h"

namespace {

std::u16string units(size_t count, char16_t unit = u'x') { return std::u16string(count, unit); }

TEST(WideBuffer, CopyAndAppendAtTheCapacityEdge) {
  fake::reset();
  struct Case {
    const char* what;
    size_t held;    // units already in the buffer
    size_t added;   // units the operation adds
    bool copy;      // wide_copy instead of wide_append
    bool fits;
  };
  // 4000 + 95 = 4095 units leave one for the terminator; 4000 + 96 = 4096 leave none. The last row
  // shows that a full buffer is no error in itself.
  const Case cases[] = {
      {"copy of N-1 units", 0, 4095, true, true},
      {"copy of N units", 0, 4096, true, false},
      {"append reaching N-1", 4000, 95, false, true},
      {"append reaching N", 4000, 96, false, false},
      {"append of nothing to a full buffer", 4095, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* buffer = new WideBuffer<4096>;
    std::u16string held = units(c.held, u'a');
    std::u16string added = units(c.added, u'b');
    ProcessEnd end = run_until_end([&] {
      // Gives the new buffer terminated text before any append. At most 4095 units are held, so
      // this copy fits and an expected abort must come from the second operation.
      wide_copy(*buffer, held.c_str());
      if (c.copy) {
        wide_copy(*buffer, added.c_str());
      } else {
        wide_append(*buffer, added.c_str());
      }
      std::u16string expected = c.copy ? added : held + added;
      // Wrong text leaves with code 9, so it counts neither as a return nor as an abort.
      if (std::u16string(buffer->text) != expected) std::_Exit(9);
    });
    if (c.fits) {
      EXPECT_TRUE(end.returned) << describe(end);
    } else {
      EXPECT_TRUE(end.aborted) << describe(end);
      // The abort must be silent on both output streams.
      EXPECT_EQ(end.out + end.err, "");
    }
    delete buffer;
  }
}

TEST(WideBuffer, AppendCharStopsOneUnitBeforeTheCapacity) {
  fake::reset();
  ProcessEnd fits = run_until_end([] {
    WideBuffer<4> buffer;
    wide_copy(buffer, u"ab");
    wide_append_char(buffer, u'c');
    if (std::u16string(buffer.text) != u"abc") std::_Exit(9);
  });
  EXPECT_TRUE(fits.returned) << describe(fits);
  ProcessEnd overflows = run_until_end([] {
    WideBuffer<4> buffer;
    wide_copy(buffer, u"abc");
    wide_append_char(buffer, u'd');
  });
  EXPECT_TRUE(overflows.aborted) << describe(overflows);
}

TEST(WideBuffer, NarrowTextConvertsByteByByteAndRejectedBytesAbort) {
  fake::reset();
  WideBuffer<16> buffer;
  // An empty text has to be set up by hand here, since no wide_copy comes before the append.
  buffer.text[0] = 0;
  wide_append_narrow(buffer, "pid 42");
  EXPECT_EQ(std::u16string(buffer.text), u"pid 42");

  // The text would easily fit in 16 units, so only the rejected byte can cause the abort.
  fake::machine().unconvertible_bytes.insert(0xE9);
  ProcessEnd end = run_until_end([] {
    WideBuffer<16> text;
    text.text[0] = 0;
    wide_append_narrow(text, "caf\xE9");
  });
  EXPECT_TRUE(end.aborted) << describe(end);
}

}  // namespace
