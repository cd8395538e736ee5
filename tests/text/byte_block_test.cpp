// Every operation of the byte blocks, through each implementation the target compiles (the
// plain scalar one always), against a byte-by-byte reading of what it promises.
#include "text/byte_block.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varnel::text {
namespace {

// Each byte value at each position of a block, among neighbours that vary too.
std::vector<std::string> blocksOfEveryByte() {
  // Yields 1058 strings of exactly 16 bytes, the length the tests and expectedBits index without
  // checking: 32 runs, 1024 single-byte substitutions and 2 uniform blocks.
  std::vector<std::string> blocks;
  // The reversed copy moves each value to the mirrored position: 0x41 sits at index 1 of the run
  // from 0x40 and at index 14 of its reverse.
  for (int start = 0; start < 256; start += 16) {
    std::string ascending;
    for (int i = 0; i < 16; ++i) ascending += static_cast<char>(start + i);
    blocks.push_back(ascending);
    blocks.emplace_back(ascending.rbegin(), ascending.rend());
  }
  for (int b = 0; b < 256; ++b) {
    // A step of 5 visits positions 0, 5, 10 and 15, so both ends and both halves of the block are
    // covered.
    for (unsigned at = 0; at < 16; at += 5) {
      std::string block = "abcdefghijklmnop";
      block[at] = static_cast<char>(b);
      blocks.push_back(block);
    }
  }
  blocks.push_back(std::string(16, ' '));
  blocks.push_back(std::string(16, '\xFF'));
  return blocks;
}

// Builds the reference mask one byte at a time: bit i stands for byte i, and the upper 16 bits
// stay zero. Matches at bytes 0 and 2 give 0b101. The cast to unsigned char makes 0x80 reach the
// test as 128 even where char is signed.
uint32_t expectedBits(const std::string& block, const std::function<bool(unsigned char)>& test) {
  uint32_t bits = 0;
  for (unsigned i = 0; i < 16; ++i) {
    if (test(static_cast<unsigned char>(block[i]))) bits |= 1u << i;
  }
  return bits;
}

// Both ends are inclusive, so lo equal to hi selects a single byte value.
struct Range {
  unsigned char lo, hi;
};
// The ranges the scans use and their edges: single bytes, the ASCII boundary, the ends.
constexpr Range kRanges[] = {{'a', 'z'},   {'0', '9'},   {0x00, 0x1F}, {0x20, 0x7F},
                             {0x20, 0xFF}, {0x80, 0xFF}, {0x7F, 0x80}, {0x00, 0xFE},
                             {0x01, 0xFF}, {0xC0, 0xC0}, {0x00, 0x00}, {0xFF, 0xFF}};

template <class Block>
class ByteBlockTest : public ::testing::Test {};

#if defined(__SSE2__)
using Implementations = ::testing::Types<scalar::ByteBlock, sse2::ByteBlock>;
#else
using Implementations = ::testing::Types<scalar::ByteBlock>;
#endif
// Each typed test below runs once per listed type, with TypeParam naming it, so a type added to
// the list must offer every operation the tests call.
TYPED_TEST_SUITE(ByteBlockTest, Implementations);

TYPED_TEST(ByteBlockTest, EqualToMatchesExactlyThatByte) {
  for (const std::string& bytes : blocksOfEveryByte()) {
    const auto block = TypeParam::load(bytes.data());
    for (int c = 0; c < 256; ++c) {
      // Both sides compare as ints from 0 to 255; a plain char b could be negative and never equal
      // a c of 128 or more.
      const auto expected = expectedBits(bytes, [c](unsigned char b) { return b == c; });
      EXPECT_EQ(block.equalTo(static_cast<char>(c)).bits(), expected) << "byte " << c;
    }
  }
}

TYPED_TEST(ByteBlockTest, RangesCompareBytesUnsigned) {
  for (const std::string& bytes : blocksOfEveryByte()) {
    const auto block = TypeParam::load(bytes.data());
    for (const Range r : kRanges) {
      const auto in = expectedBits(bytes, [r](unsigned char b) { return b >= r.lo && b <= r.hi; });
      const auto lo = static_cast<char>(r.lo);
      const auto hi = static_cast<char>(r.hi);
      EXPECT_EQ(block.inRange(lo, hi).bits(), in) << int{r.lo} << ".." << int{r.hi};
      // The complement also sets the 16 bits above the block, so they are masked off: 0x0005
      // becomes 0xFFFFFFFA, then 0xFFFA.
      EXPECT_EQ(block.outside(lo, hi).bits(), ~in & 0xFFFFu) << int{r.lo} << ".." << int{r.hi};
    }
    // The limit itself is excluded. 0x7F, 0x80 and 0x81 straddle the sign bit, where a signed
    // comparison would give different answers.
    for (const int limit : {0x01, 0x20, 0x7F, 0x80, 0x81, 0xFF}) {
      const auto below = expectedBits(bytes, [limit](unsigned char b) { return b < limit; });
      EXPECT_EQ(block.below(static_cast<char>(limit)).bits(), below) << "limit " << limit;
    }
    EXPECT_EQ(block.nonAscii().bits(),
              expectedBits(bytes, [](unsigned char b) { return b >= 0x80; }));
  }
}

TYPED_TEST(ByteBlockTest, SettingBitsChangesEveryByte) {
  for (const std::string& bytes : blocksOfEveryByte()) {
    const auto lower = TypeParam::load(bytes.data()).withBitsSet(0x20);
    char stored[16];
    lower.storeTo(stored);
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(stored[i], static_cast<char>(bytes[i] | 0x20));
    // Case folding as the identifier scan uses it: 'A' and 'a' alike, '@' and '`' alike.
    EXPECT_EQ(lower.inRange('a', 'z').bits(), expectedBits(bytes, [](unsigned char b) {
                // 'A' is 0x41 and becomes 0x61, inside the range, while '@' goes from 0x40 to
                // 0x60, just below it.
                return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
              }));
  }
}

TYPED_TEST(ByteBlockTest, StoresWhatItLoaded) {
  constexpr char kBytes[] =
      "\x00\x7F\x80\xFF"
      "quoted \"text\"\\";
  // The explicit length is needed because the first byte is zero, which would end a C string at
  // once. It gives 18 bytes, of which the block takes the first 16.
  const std::string bytes(kBytes, sizeof kBytes - 1);
  char stored[16] = {};
  TypeParam::load(bytes.data()).storeTo(stored);
  EXPECT_EQ(std::string(stored, 16), bytes.substr(0, 16));
}

TYPED_TEST(ByteBlockTest, AnyAllAndFirstBytesOfCombinedTests) {
  // One past the last valid index, so it can't be mistaken for a position.
  constexpr unsigned kNone = 16;
  struct Case {
    std::string bytes;
    unsigned firstBlankOrTab;  // first ' ' or '\t', kNone when none
    unsigned firstOther;       // first byte that is neither, kNone when none
  };
  const Case cases[] = {
      {"abcdefghijklmnop", kNone, 0},  {" \tabcdefghijklmn", 0, 2},  {"abcdefghijklmno ", 15, 0},
      {"               \t", 0, kNone}, {"\t              x", 0, 15}, {"x               ", 1, 0},
  };
  for (const Case& c : cases) {
    const auto block = TypeParam::load(c.bytes.data());
    // For the second case bits 0 and 1 are set, so the first match is 0 and the first miss is 2.
    const auto blanks = block.equalTo(' ') | block.equalTo('\t');
    EXPECT_EQ(blanks.any(), c.firstBlankOrTab != kNone) << c.bytes;
    EXPECT_EQ(blanks.all(), c.firstOther == kNone) << c.bytes;
    // The position is asked for only when one exists; kNone is a marker in the table, not an
    // expected return value.
    if (blanks.any()) {
      EXPECT_EQ(blanks.firstMatch(), c.firstBlankOrTab) << c.bytes;
    }
    if (!blanks.all()) {
      EXPECT_EQ(blanks.firstMiss(), c.firstOther) << c.bytes;
    }
  }
}

}  // namespace
}  // namespace varnel::text
