// Whether the current record's pattern is the same as the run's: the pattern run pass asks it
// once per record; and whether a run's pattern comes after the one before it, which the check
// for an unsorted file asks once per run. The fast paths compare whole words; their plain twins,
// position by position, are what they must agree with. And a pattern's copy, which a new run and
// the unsorted-file check make of it, by moves of its own size beside the library's copy.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tool::pattern_compare {

// The plain twin: whether two patterns agree at `count` positions, one position at a time.
inline bool agreeOneByOne(const int16_t* first, const int16_t* second, int count) {
  for (int position = 0; position < count; ++position)
    if (first[position] != second[position]) return false;
  return true;
}

// The bits in which four positions of one pattern differ from those of another.
inline uint64_t wordDifference(const int16_t* first, const int16_t* second) {
  uint64_t a = 0;
  uint64_t b = 0;
  std::memcpy(&a, first, sizeof a);
  std::memcpy(&b, second, sizeof b);
  return a ^ b;
}

// The bits in which two positions of one pattern differ from those of another.
inline uint32_t pairDifference(const int16_t* first, const int16_t* second) {
  uint32_t a = 0;
  uint32_t b = 0;
  std::memcpy(&a, first, sizeof a);
  std::memcpy(&b, second, sizeof b);
  return a ^ b;
}

// Whether two patterns agree at `count` positions. Up to sixteen positions the words that cover
// them are compared together, the last one overlapping the one before where the count is not a
// multiple of their size: no loop and one branch, so that a short pattern costs a few compares.
// A pattern of sixteen positions or more goes to the library's compare, which takes 32 bytes an
// instruction, once its first four positions agree: most patterns that differ do so there.
inline bool agreeAt(const int16_t* first, const int16_t* second, int count) {
  if (count >= 16) {
    if (wordDifference(first, second) != 0) return false;
    return std::memcmp(first + 4, second + 4,
                       static_cast<std::size_t>(count - 4) * sizeof(int16_t)) == 0;
  }
  if (count >= 8)
    return (wordDifference(first, second) | wordDifference(first + 4, second + 4) |
            wordDifference(first + count - 8, second + count - 8) |
            wordDifference(first + count - 4, second + count - 4)) == 0;
  if (count >= 4)
    return (wordDifference(first, second) |
            wordDifference(first + count - 4, second + count - 4)) == 0;
  if (count >= 2)
    return (pairDifference(first, second) |
            pairDifference(first + count - 2, second + count - 2)) == 0;
  return count < 1 || first[0] == second[0];
}

// The plain twin: whether `pattern` comes after `before` at `count` positions, item by item as
// numbers (the first position where they differ decides; equal patterns do not).
inline bool comesAfterOneByOne(const int16_t* pattern, const int16_t* before, int count) {
  for (int position = 0; position < count; ++position)
    if (pattern[position] != before[position]) return pattern[position] > before[position];
  return false;
}

// The same, four positions at a time: the lowest bit in which two words differ lies in the
// first position that differs, and those two items decide.
inline bool comesAfter(const int16_t* pattern, const int16_t* before, int count) {
  int position = 0;
  for (; position + 4 <= count; position += 4)
    if (const uint64_t difference = wordDifference(pattern + position, before + position)) {
      const int at = position + std::countr_zero(difference) / 16;
      return pattern[at] > before[at];
    }
  return comesAfterOneByOne(pattern + position, before + position, count - position);
}

// The plain twin of copyPattern.
inline void copyOneByOne(int16_t* to, const int16_t* from, std::size_t count) {
  std::copy_n(from, count, to);
}

// Copies the `count` items of a pattern as two pieces of one fixed length that overlap, which
// the compiler turns into a few moves: a pattern is a few dozen bytes, less than a library call
// costs.
template <std::size_t Items>
void copyOverlapping(int16_t* to, const int16_t* from, std::size_t count) {
  std::memcpy(to, from, Items * sizeof(int16_t));
  std::memcpy(to + count - Items, from + count - Items, Items * sizeof(int16_t));
}
inline void copyPattern(int16_t* to, const int16_t* from, std::size_t count) {
  if (count >= 16)
    copyOverlapping<16>(to, from, count);
  else if (count >= 8)
    copyOverlapping<8>(to, from, count);
  else if (count >= 4)
    copyOverlapping<4>(to, from, count);
  else if (count >= 2)
    copyOverlapping<2>(to, from, count);
  else if (count == 1)
    to[0] = from[0];
}

}  // namespace tool::pattern_compare
