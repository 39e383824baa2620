#include "console/console.h"

#include <cstring>

#include "base/basic_numbers.h"

namespace zephalon {

void Console::printNumber(float value) { printText(numberText(value)); }

void Console::reprintAt(int row, int column, std::string_view text, std::int64_t count) {
  for (std::int64_t k = 0; k < count; ++k) {
    moveCursor(row, column);
    printText(text);
  }
}

ConsoleCapabilities decideCapabilities(bool stdoutIsTerminal, const char* term, const char* noColor,
                                       const char* colourChoice) {
  ConsoleCapabilities capabilities;
  capabilities.screen = stdoutIsTerminal && term != nullptr && std::strcmp(term, "dumb") != 0;
  if (!capabilities.screen || (noColor != nullptr && noColor[0] != '\0')) return capabilities;
  const bool dos = colourChoice != nullptr && std::strcmp(colourChoice, "dos") == 0;
  capabilities.colours = dos ? ColourMapping::kDosPalette : ColourMapping::kTerminalTheme;
  return capabilities;
}

}  // namespace zephalon
