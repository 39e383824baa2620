#ifndef ZEPHALON_CONSOLE_CODE_PAGE_437_H_
#define ZEPHALON_CONSOLE_CODE_PAGE_437_H_

// Code page 437, the character set of the DOS screen: the glyph a screen
// cell shows, as the terminal is sent it.

#include <string_view>

namespace zephalon {

/// The Unicode character of a DOS screen glyph.
char32_t glyphCodePoint(unsigned char glyph);
/// The same character as UTF-8.
std::string_view glyphUtf8(unsigned char glyph);

}  // namespace zephalon

#endif  // ZEPHALON_CONSOLE_CODE_PAGE_437_H_
