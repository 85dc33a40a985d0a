// Placeholder until print formatting lands.
#include "services/print.h"

namespace services {
std::string formatFreeInteger(int16_t) { return {}; }
std::string formatDigitField(int, int16_t) { return {}; }
void printText(PrintServices, PrintTarget, std::string_view, PrintEnding, CallSite) {}
void printInteger(PrintServices, PrintTarget, int16_t, PrintEnding, CallSite) {}
void printUsing(PrintServices, PrintTarget, std::string_view, int16_t, PrintEnding, CallSite) {}
}  // namespace services
