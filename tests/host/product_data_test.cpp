// The product data section: the reader shared by the launcher and `skorva-pack list`, the writer
// in skorva-pack, and the launcher taking its parameters from its own image.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/product_data.h"
#include "launcher/image_product.h"
#include "packer/image/product_section.h"
#include "packer/payload/directory_packer.h"
#include "fake/fake.h"
#include "support/failure_text.h"
#include "support/pe_fixture.h"

namespace {

using namespace std::string_literals;
using pe_fixture::set_le;

// Records written by hand, independent of the writer: tag, reserved word, length, bytes, padding.
std::string record(uint32_t tag, const std::string& bytes, uint32_t reserved = 0) {
  // The header is 16 bytes: tag at 0, reserved word at 4, length at 8. The reserved word is a
  // parameter only so that a case can break the rule that it is zero.
  std::string out(16, '\0');
  set_le(out, 0, tag, 4);
  set_le(out, 4, reserved, 4);
  // Counts the bytes without their padding, so the reader has to round up by itself to find the
  // next record.
  set_le(out, 8, bytes.size(), 8);
  out += bytes;
  // Fills up to a multiple of 8. "QEV" makes 19 bytes, so 5 are added to reach 24; the outer
  // remainder turns 8 into 0 when the record already fits, as with an empty one.
  out.append((8 - out.size() % 8) % 8, '\0');
  return out;
}

// Writes each UTF-16 unit with its low byte first. No closing zero unit is added: callers put `\0`
// into the literal and use the `s` suffix, which keeps it, so that cases can also leave it out.
std::string text(const std::u16string& units) {
  std::string out;
  for (char16_t unit : units) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

// The length is given because the last byte is zero and would be dropped otherwise. Being 8 bytes
// long, it leaves the first record on an 8-byte boundary.
const std::string magic("SKORVA\x01\x00", 8);
// Tag 0 with no bytes, which comes to 16 zero bytes.
const std::string end_record = record(0, "");

// Kept apart from the other texts so that a case can replace it or cut it off by its size: 16
// bytes of header, 18 of text and 6 of padding, 40 in all.
const std::string template_record = record(1, text(u"{TEMP}\\x\0"s));

// The six text records, the target template first, then `rest`.
std::string texts_and(const std::string& rest) {
  return template_record + record(2, text(u"Co\0"s)) + record(3, text(u"Pr\0"s)) +
         record(4, text(u"1.0.0.0\0"s)) + record(5, text(u"1.0.0.1\0"s)) +
         record(6, text(u"1.0.0.2\0"s)) + rest;
}

// The heap keeps a string's bytes 8-aligned, as a section of a loaded image is.
bool read(const std::string& section, ProductParameters& parameters) {
  return read_product_data(reinterpret_cast<const unsigned char*>(section.data()), section.size(),
                           parameters);
}

TEST(ProductData, EveryRecordReachesItsField) {
  // Three arguments in one run of units, each closed by a zero unit: `--mode` takes units 0 to 6,
  // the empty one is unit 7, and `two words` starts at 8. Those are the offsets used below.
  const std::string arguments = text(u"--mode\0\0two words\0"s);
  // Records 10, 14 and 15 carry no bytes; being present is what sets their flag.
  const std::string section =
      magic + texts_and(record(7, arguments) + record(8, "index bytes") + record(9, "QEV payload") +
                        record(10, "") + record(14, "") + record(15, "")) +
      end_record;
  ProductParameters p;
  ASSERT_TRUE(read(section, p));
  EXPECT_TRUE(p.child_survives_launcher);
  EXPECT_TRUE(p.verify_by_stamp);
  EXPECT_TRUE(p.no_progress_window);
  EXPECT_EQ(std::u16string(p.target_template), u"{TEMP}\\x");
  EXPECT_EQ(std::u16string(p.company), u"Co");
  EXPECT_EQ(std::u16string(p.product), u"Pr");
  EXPECT_EQ(std::u16string(p.version), u"1.0.0.0");
  EXPECT_EQ(std::u16string(p.file_version), u"1.0.0.1");
  EXPECT_EQ(std::u16string(p.product_version), u"1.0.0.2");
  EXPECT_EQ(p.fixed_argument_count, 3u);  // the empty one counts
  EXPECT_EQ(std::u16string(p.fixed_arguments), u"--mode");
  EXPECT_EQ(std::u16string(p.fixed_arguments + 7), u"");
  EXPECT_EQ(std::u16string(p.fixed_arguments + 8), u"two words");
  // The index and the payload are plain bytes with a size and no closing zero, so the strings are
  // built from both pointer and size.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.entry_index), p.entry_index_size),
            "index bytes");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.payload), p.payload_size), "QEV payload");
}

TEST(ProductData, OptionalRecordsMayBeAbsentAndOrderIsFree) {
  // Puts the payload ahead of the texts, so a reader that relied on the order of the tags would
  // fail here.
  const std::string section = magic + record(9, "QEV") + texts_and("") + end_record;
  ProductParameters p;
  ASSERT_TRUE(read(section, p));
  // An absent list gives a null pointer and a count of 0, so code that uses these fields must look
  // at the count before it follows the pointer.
  EXPECT_EQ(p.fixed_arguments, nullptr);
  EXPECT_EQ(p.fixed_argument_count, 0u);
  EXPECT_EQ(p.entry_index, nullptr);
  EXPECT_EQ(p.entry_index_size, 0u);
  EXPECT_EQ(p.payload_size, 3u);
  EXPECT_FALSE(p.child_survives_launcher);
  EXPECT_FALSE(p.verify_by_stamp);
  EXPECT_FALSE(p.no_progress_window);
  // Bytes after the end record are not part of the list (the file's alignment fill).
  ASSERT_TRUE(read(section + std::string(24, '\x55'), p));
}

TEST(ProductData, SectionsThatBreakARuleAreRefused) {
  const std::string payload = record(9, "QEV");
  std::string huge_length = magic + record(1, text(u"x\0"s));
  // The record starts at 8 and its length field is 8 further on. Its bytes would begin at 24, and
  // 24 plus this length wraps round to 16, which lies inside the 32-byte section. A check that
  // simply added the two would accept it.
  set_le(huge_length, 8 + 8, 0xFFFFFFFFFFFFFFF8ull, 8);  // offset + length would wrap
  std::string padding_not_zero = magic + texts_and(record(9, "QEV")) + end_record;
  // The end record is the last 16 bytes, so this is the last of the 5 padding bytes after "QEV".
  padding_not_zero[padding_not_zero.size() - 16 - 1] = 1;
  struct Case {
    const char* what;
    std::string section;
  };
  // Where the template text is the broken part, its record is swapped for another, either by
  // replace or by cutting it off the front, and the records after it stay sound. A record of a new
  // kind needs its own cases here for being given twice and, if it is a flag, for carrying bytes.
  const Case cases[] = {
      {"empty", ""},
      {"magic only, no end record", magic},
      {"wrong magic", "SKORVA\x02\x00"s + texts_and(payload) + end_record},
      {"no end record", magic + texts_and(payload)},
      {"end record cut short", magic + texts_and(payload) + end_record.substr(0, 15)},
      {"end record with a length", magic + texts_and(payload) + record(0, "x")},
      {"unknown tag 16", magic + texts_and(payload + record(16, "")) + end_record},
      {"verify-stamp record with bytes", magic + texts_and(payload + record(14, "\1")) + end_record},
      {"verify-stamp record twice",
       magic + texts_and(payload + record(14, "") + record(14, "")) + end_record},
      {"no-progress-window record with bytes",
       magic + texts_and(payload + record(15, "\1")) + end_record},
      {"no-progress-window record twice",
       magic + texts_and(payload + record(15, "") + record(15, "")) + end_record},
      {"child-survives record with bytes", magic + texts_and(payload + record(10, "\1")) + end_record},
      {"child-survives record twice",
       magic + texts_and(payload + record(10, "") + record(10, "")) + end_record},
      {"unknown tag 0xFFFFFFFF", magic + texts_and(payload + record(0xFFFFFFFF, "")) + end_record},
      {"reserved word not zero", magic + texts_and(record(9, "QEV", 1)) + end_record},
      {"payload missing", magic + texts_and("") + end_record},
      {"template missing", magic + record(2, text(u"Co\0"s)) + record(3, text(u"P\0"s)) +
                               record(4, text(u"1\0"s)) + record(5, text(u"1\0"s)) +
                               record(6, text(u"1\0"s)) + payload + end_record},
      {"payload twice", magic + texts_and(payload + payload) + end_record},
      {"fixed arguments twice",
       magic + texts_and(payload + record(7, "") + record(7, "")) + end_record},
      {"entry index twice",
       magic + texts_and(payload + record(8, "a") + record(8, "b")) + end_record},
      {"company twice", magic + record(2, text(u"A\0"s)) + texts_and(payload) + end_record},
      {"text without its zero unit",
       magic + record(1, text(u"x"s)) + texts_and(payload).substr(template_record.size()) + end_record},
      {"text with a zero unit inside",
       magic + texts_and(payload).replace(0, template_record.size(), record(1, text(u"a\0b\0"s))) + end_record},
      {"text of an odd byte count", magic + record(2, "A\0\0"s) + texts_and(payload) + end_record},
      {"empty text record", magic + texts_and(payload).replace(0, template_record.size(), record(1, "")) + end_record},
      {"fixed arguments not ending with a zero unit",
       magic + texts_and(payload + record(7, text(u"a"s))) + end_record},
      {"fixed arguments of an odd byte count",
       magic + texts_and(payload + record(7, "a\0\0"s)) + end_record},
      {"length past the section", huge_length},
      {"padding not zero", padding_not_zero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProductParameters p;
    EXPECT_FALSE(read(c.section, p));
  }
  // Every shorter cut of a sound section is refused as well.
  const std::string sound = magic + texts_and(payload) + end_record;
  ProductParameters p;
  // Must hold first: if the whole section were refused, the refusals of its cuts would prove
  // nothing.
  ASSERT_TRUE(read(sound, p));
  // The same replacement with a sound text is accepted, so the cases above fail on their fault.
  ASSERT_TRUE(read(magic + record(1, text(u"x\0"s)) +
                       texts_and(payload).substr(template_record.size()) + end_record,
                   p));
  // Some cuts fall exactly between two records, where everything left is well formed. Those are
  // refused because the end record is missing, even when all the required records are there.
  for (size_t cut = 0; cut < sound.size(); ++cut) {
    EXPECT_FALSE(read(sound.substr(0, cut), p)) << "cut at " << cut;
  }
}

TEST(ProductSectionWriter, WritesWhatTheReaderReads) {
  // The accented letter is two bytes in UTF-8 and becomes one unit; the emoji is four bytes and
  // becomes a surrogate pair. The closing zero unit is added by text_record, not by the caller.
  const std::string template_text = packer::text_record("t", "{CACHE_DIR}\\Caf\xc3\xa9 \xf0\x9f\x8e\xa8");
  EXPECT_EQ(template_text, text(u"{CACHE_DIR}\\Caf\u00e9 \U0001F3A8\0"s));
  const std::string texts[] = {packer::text_record("c", "Company"), packer::text_record("p", "P"),
                               packer::text_record("v", "1.2.3.4")};
  // 43 bytes, which with the header make 59, so the writer has to add 5 bytes of padding for the
  // size check below to hold.
  const std::string payload = "QEV and the rest of a payload of odd length";
  namespace tag = product_data;
  std::string section = packer::product_section({{tag::target_template, template_text},
                                                 {tag::company, texts[0]},
                                                 {tag::product, texts[1]},
                                                 {tag::version, texts[2]},
                                                 {tag::file_version, texts[2]},
                                                 {tag::product_version, texts[2]},
                                                 {tag::payload, payload}});
  EXPECT_EQ(section.size() % 8, 0u);
  EXPECT_EQ(section.substr(0, 8), magic);
  // The end record comes from the writer; it is not among the records passed in.
  EXPECT_EQ(section.substr(section.size() - 16), end_record);
  ProductParameters p;
  // Reading back with the launcher's reader guards against the two sides drifting apart, while the
  // comparisons above hold the writer to bytes made by hand.
  ASSERT_TRUE(read(section, p));
  EXPECT_EQ(std::u16string(p.target_template), u"{CACHE_DIR}\\Caf\u00e9 \U0001F3A8");
  EXPECT_EQ(std::u16string(p.company), u"Company");
  EXPECT_EQ(std::u16string(p.product_version), u"1.2.3.4");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.payload), p.payload_size), payload);

  EXPECT_THROW(packer::text_record("--company", "A\xff"), packer::PackError);
  // A zero inside the text would look like its end, and the reader refuses such a record, so the
  // writer stops it earlier.
  EXPECT_THROW(packer::text_record("--company", "A\0B"s), packer::PackError);
}

// A record streamed into the section, its length filled in after its bytes, gives the bytes of
// the same record written whole, whatever the length's padding.
TEST(ProductSectionWriter, AStreamedRecordIsTheRecordWrittenWhole) {
  namespace tag = product_data;
  const std::string company = packer::text_record("c", "Co");
  // The lengths 0, 1, 11 and 4099 need 0, 7, 5 and 5 bytes of padding. The empty payload makes no
  // write at all, and the longest takes five, the last of 99 bytes.
  for (std::string payload : {""s, "Q"s, "QEV payload"s, std::string(4099, 'p')}) {
    SCOPED_TRACE(payload.size());
    // Six bytes, on purpose not a multiple of 8: padding counted from the start of the file
    // instead of the start of the section would give different bytes.
    std::string streamed = "before";  // the section need not start the file
    packer::MemorySink sink(streamed);
    packer::ProductSectionWriter section(sink);
    section.add(tag::company, company);
    section.begin_record(tag::payload);
    for (size_t at = 0; at < payload.size(); at += 1000) {
      // The bytes go straight to the sink, not through the section writer, so this is only right
      // between begin_record and end_record.
      sink.write(payload.data() + at, std::min<size_t>(1000, payload.size() - at));
    }
    section.end_record();
    section.finish();
    // Skips the six bytes of "before". The reader would refuse a section with just these two
    // records, but the writer does not ask for a full set.
    EXPECT_EQ(streamed.substr(6),
              packer::product_section({{tag::company, company}, {tag::payload, payload}}));
  }
}

class OwnImage : public ::testing::Test {
 protected:
  // The fake machine is shared state, so an image section set by an earlier test would still be
  // there without this.
  void SetUp() override { fake::reset(); }
};

TEST_F(OwnImage, TheLauncherTakesItsParametersFromItsOwnSection) {
  // The launcher finds its data by this section name, and the fake hands it these bytes in place
  // of a loaded image.
  fake::machine().image_sections[".skorva"] = magic + texts_and(record(9, "QEV")) + end_record;
  ProductParameters p{};
  EXPECT_EQ(failure_text(read_own_product_data(p)), "none");
  EXPECT_EQ(std::u16string(p.company), u"Co");
  EXPECT_EQ(p.payload_size, 3u);
}

TEST_F(OwnImage, AMissingOrBrokenSectionIsTheHeaderFailure) {
  struct Case {
    const char* what;
    // Null means that no section is added at all, which is a different case from a section that
    // exists with no bytes.
    const char* name;
    std::string section;
  };
  // The `.rsrc` case holds perfectly sound data, so only the name of the section can be the reason
  // for its failure.
  const Case cases[] = {
      {"no section", nullptr, ""},
      {"another section only", ".rsrc", magic + texts_and(record(9, "QEV")) + end_record},
      {"payload record missing", ".skorva", magic + texts_and("") + end_record},
      {"empty section", ".skorva", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the test, not for each case, so the sections of the case before have to
    // be cleared here.
    fake::reset();
    if (c.name != nullptr) fake::machine().image_sections[c.name] = c.section;
    ProductParameters p{};
    // An absent section and an unreadable one give the same failure, so the result does not tell
    // which of the two happened.
    EXPECT_EQ(failure_text(read_own_product_data(p)), "header_missing");
  }
}

}  // namespace
