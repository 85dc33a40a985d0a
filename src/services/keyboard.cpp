// Placeholder until the line editor lands.
#include "services/keyboard.h"

namespace services {
ParsedInteger parseInteger(std::string_view, CallSite) { return {}; }
TextField parseTextField(std::string_view entry) { return {std::string(entry), {}}; }
LineEditor::LineEditor(TextScreen& screen, KeySource& keys) : screen_(screen), keys_(keys) {}
std::string LineEditor::editEntry(CallSite) { return {}; }
int16_t inputInteger(LineEditor&, std::string_view, CallSite) { return 0; }
std::string inputText(LineEditor&, std::string_view, CallSite) { return {}; }
}  // namespace services
