// Print formatting: texts and 16-bit integers to the screen or to an output channel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/errors.h"

namespace services {

class TextScreen;
class ChannelTable;

enum class PrintEnding { LineEnd, NoLineEnd };
constexpr PrintEnding LineEnd = PrintEnding::LineEnd;
constexpr PrintEnding NoLineEnd = PrintEnding::NoLineEnd;

// The screen, or an output channel named by its number. It applies to one print operation.
struct PrintTarget {
  bool toScreen = true;
  int16_t channel = 0;
};
constexpr PrintTarget Screen{true, 0};
constexpr PrintTarget Channel(int16_t number) {
  return {false, number};
}

// Where print operations go: the run's screen and channel table.
struct PrintServices {
  TextScreen& screen;
  ChannelTable& channels;
};

std::string formatFreeInteger(int16_t value);
// `width` is the number of "#" in the pattern, 1 to 24; any other raises 5 "Illegal function
// call" at `site`.
std::string formatDigitField(int width, int16_t value, CallSite site = CallSite::current());

void printText(PrintServices out, PrintTarget target, std::string_view text, PrintEnding ending,
               CallSite site = CallSite::current());
void printInteger(PrintServices out, PrintTarget target, int16_t value, PrintEnding ending,
                  CallSite site = CallSite::current());
void printUsing(PrintServices out, PrintTarget target, std::string_view pattern, int16_t value,
                PrintEnding ending, CallSite site = CallSite::current());

}  // namespace services
