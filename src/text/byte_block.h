// Sixteen bytes of text tested at once: the one home of the CPU-specific code behind the byte
// scans (the scanner's runs of blanks, identifiers and comment text; the JSON reader's plain
// string runs). Each test yields the set of bytes that pass it; sets combine with '|', and the
// scans ask whether any or all bytes are in a set, and for the first byte in or out of it. A
// scan tests any() or all() before it asks for the first byte: the loop over whole blocks then
// needs no more than one branch per block.
//
// Two implementations with the same operations: `sse2` (every x86-64 target has SSE2), where a
// block is one register and a test an instruction or two, and `scalar`, a plain loop over the
// bytes, for any other target. `ByteBlock` and `ByteMatches` name the one the target takes;
// where SSE2 exists both are compiled, so the tests hold one against the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnel::text {

// The index of the lowest set bit of `bits`, which is not 0. A bare bit scan: std::countr_zero
// adds a test for 0 that the scans, which have asked any() or all() already, do not need.
inline unsigned firstSetBit(uint32_t bits) {
  return static_cast<unsigned>(__builtin_ctz(bits));
}

namespace scalar {

// Which bytes of a block passed a test: bit i for byte i.
class ByteMatches {
 public:
  static constexpr unsigned kBlockSize = 16;

  explicit constexpr ByteMatches(uint32_t bits) : bits_(bits) {}
  ByteMatches operator|(ByteMatches other) const { return ByteMatches(bits_ | other.bits_); }
  uint32_t bits() const { return bits_; }
  bool any() const { return bits_ != 0; }
  bool all() const { return bits_ == 0xFFFFu; }
  // The index of the first byte in the set (when any()), or of the first byte not in it (when
  // not all()).
  unsigned firstMatch() const { return firstSetBit(bits_); }
  unsigned firstMiss() const { return firstSetBit(~bits_); }

 private:
  uint32_t bits_;
};

class ByteBlock {
 public:
  static constexpr unsigned kSize = ByteMatches::kBlockSize;

  // Reads kSize bytes from `bytes` (any alignment).
  static ByteBlock load(const char* bytes) {
    ByteBlock block;
    std::memcpy(block.bytes_.data(), bytes, kSize);
    return block;
  }
  void storeTo(char* to) const { std::memcpy(to, bytes_.data(), kSize); }

  ByteMatches equalTo(char c) const {
    return where([c](unsigned char b) { return b == static_cast<unsigned char>(c); });
  }
  // lo <= byte <= hi, as unsigned bytes (lo <= hi).
  ByteMatches inRange(char lo, char hi) const {
    return where([lo, hi](unsigned char b) {
      return b >= static_cast<unsigned char>(lo) && b <= static_cast<unsigned char>(hi);
    });
  }
  // Bytes below lo or above hi: the complement of inRange.
  ByteMatches outside(char lo, char hi) const {
    return where([lo, hi](unsigned char b) {
      return b < static_cast<unsigned char>(lo) || b > static_cast<unsigned char>(hi);
    });
  }
  // Bytes below `limit`, as unsigned bytes.
  ByteMatches below(char limit) const { return outside(limit, '\xFF'); }
  ByteMatches nonAscii() const {
    return where([](unsigned char b) { return b >= 0x80; });
  }
  // Each byte with the bits of `bits` set: with 0x20, ASCII letters in lower case.
  ByteBlock withBitsSet(char bits) const {
    ByteBlock block = *this;
    for (unsigned char& b : block.bytes_) b |= static_cast<unsigned char>(bits);
    return block;
  }

 private:
  template <class Test>
  ByteMatches where(Test test) const {
    uint32_t bits = 0;
    for (unsigned i = 0; i < kSize; ++i) bits |= uint32_t{test(bytes_[i])} << i;
    return ByteMatches(bits);
  }

  std::array<unsigned char, kSize> bytes_;
};

}  // namespace scalar

#if defined(__SSE2__)
namespace sse2 {

// A test's result keeps one register: a byte passed when its high bit is set (a comparison
// sets all eight bits; nonAscii() is the block itself).
class ByteMatches {
 public:
  static constexpr unsigned kBlockSize = 16;

  explicit ByteMatches(__m128i flags) : flags_(flags) {}
  ByteMatches operator|(ByteMatches other) const {
    return ByteMatches(_mm_or_si128(flags_, other.flags_));
  }
  uint32_t bits() const { return static_cast<uint32_t>(_mm_movemask_epi8(flags_)); }
  bool any() const { return bits() != 0; }
  bool all() const { return bits() == 0xFFFFu; }
  unsigned firstMatch() const { return firstSetBit(bits()); }
  unsigned firstMiss() const { return firstSetBit(~bits()); }

 private:
  __m128i flags_;
};

class ByteBlock {
 public:
  static constexpr unsigned kSize = ByteMatches::kBlockSize;

  static ByteBlock load(const char* bytes) {
    return ByteBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
  }
  void storeTo(char* to) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes_); }

  ByteMatches equalTo(char c) const {
    return ByteMatches(_mm_cmpeq_epi8(bytes_, _mm_set1_epi8(c)));
  }
  // SSE2 compares signed bytes only: shifted down by lo + 128 (wrapping), the bytes from lo to
  // hi become the lowest hi - lo + 1 signed values, so one comparison checks both bounds.
  ByteMatches inRange(char lo, char hi) const {
    return ByteMatches(_mm_cmplt_epi8(shiftedBelow(lo), _mm_set1_epi8(rangeTop(lo, hi))));
  }
  ByteMatches outside(char lo, char hi) const {
    if (hi == '\x7F') {
      // Signed, the bytes from 0x80 up are the lowest values: one comparison finds both the
      // bytes below lo and the non-ASCII ones.
      return ByteMatches(_mm_cmplt_epi8(bytes_, _mm_set1_epi8(lo)));
    }
    return ByteMatches(
        _mm_cmpgt_epi8(shiftedBelow(lo), _mm_set1_epi8(static_cast<char>(rangeTop(lo, hi) - 1))));
  }
  ByteMatches below(char limit) const { return outside(limit, '\xFF'); }
  ByteMatches nonAscii() const { return ByteMatches(bytes_); }
  ByteBlock withBitsSet(char bits) const {
    return ByteBlock(_mm_or_si128(bytes_, _mm_set1_epi8(bits)));
  }

 private:
  explicit ByteBlock(__m128i bytes) : bytes_(bytes) {}
  __m128i shiftedBelow(char lo) const {
    return _mm_sub_epi8(bytes_, _mm_set1_epi8(static_cast<char>(lo + 128)));
  }
  // The signed value just above the shifted range.
  static char rangeTop(char lo, char hi) {
    const int width = static_cast<unsigned char>(hi) - static_cast<unsigned char>(lo) + 1;
    return static_cast<char>(width - 128);
  }

  __m128i bytes_;
};

}  // namespace sse2

using sse2::ByteBlock;
using sse2::ByteMatches;
#else
using scalar::ByteBlock;
using scalar::ByteMatches;
#endif

}  // namespace varnel::text
