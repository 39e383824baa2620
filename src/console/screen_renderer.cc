#include "console/screen_renderer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zephalon {
namespace {

// Code page 437, the character set of the DOS screen. Control bytes that
// the screen shows as glyphs get their picture characters; 0x00 shows as
// a blank, as on the DOS screen.
constexpr char16_t kCodePage437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct Utf8Glyph {
  char bytes[3];
  unsigned char length;
};

std::array<Utf8Glyph, 256> makeUtf8Glyphs() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (std::size_t i = 0; i < 256; ++i) {
    const unsigned point = kCodePage437[i];
    Utf8Glyph& glyph = glyphs[i];
    if (point < 0x80) {
      glyph.bytes[0] = static_cast<char>(point);
      glyph.length = 1;
    } else if (point < 0x800) {
      glyph.bytes[0] = static_cast<char>(0xC0 | (point >> 6));
      glyph.bytes[1] = static_cast<char>(0x80 | (point & 0x3F));
      glyph.length = 2;
    } else {
      glyph.bytes[0] = static_cast<char>(0xE0 | (point >> 12));
      glyph.bytes[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      glyph.bytes[2] = static_cast<char>(0x80 | (point & 0x3F));
      glyph.length = 3;
    }
  }
  return glyphs;
}

const std::array<Utf8Glyph, 256> kUtf8Glyphs = makeUtf8Glyphs();

// A cell the terminal may show differently from the copy (after a scroll
// that could not be sent as one): always redrawn.
constexpr unsigned char kStaleColour = 0xFE;

bool showsBlank(unsigned char glyph) { return glyph == ' ' || glyph == 0x00; }

void appendNumber(std::string& out, int value) {
  char digits[12];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (length > 0) out += digits[--length];
}

}  // namespace

char32_t glyphCodePoint(unsigned char glyph) { return kCodePage437[glyph]; }

std::string_view glyphUtf8(unsigned char glyph) {
  const Utf8Glyph& utf8 = kUtf8Glyphs[glyph];
  return std::string_view(utf8.bytes, utf8.length);
}

ScreenRenderer::ScreenRenderer(const ScreenModel& model, bool colour, int startRow, int startColumn)
    : width_(model.width()),
      height_(model.height()),
      colour_(colour),
      cursorRow_(startRow),
      cursorColumn_(startColumn),
      shadow_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), ScreenCell{' ', kUnknownColour}) {}

void ScreenRenderer::setUp(std::string& out) {
  // Autowrap off: writing the last column must not scroll the terminal on
  // its own. The scroll region keeps the last row still; setting it homes
  // the cursor, which the next placement corrects.
  // Attributes the terminal had before (reverse video, a background) must
  // not carry into the program's text.
  out += "\x1b[0m\x1b[?7l";
  sgrColour_ = -1;
  if (height_ - 1 >= 2) {
    out += "\x1b[1;";
    appendNumber(out, height_ - 1);
    out += 'r';
    cursorRow_ = 0;
  }
  setUp_ = true;
}

void ScreenRenderer::restore(std::string& out) {
  out += "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[?7h" "\x1b[0m";
  sgrColour_ = -1;
  setUp_ = false;
}

void ScreenRenderer::forgetShown() {
  std::fill(shadow_.begin(), shadow_.end(), ScreenCell{' ', kStaleColour});
  cursorRow_ = 0;
  sgrColour_ = -1;
}

void ScreenRenderer::placeCursor(int row, int column, std::string& out) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  out += "\x1b[";
  appendNumber(out, row);
  out += ';';
  appendNumber(out, column);
  out += 'H';
  cursorRow_ = row;
  cursorColumn_ = column;
}

void ScreenRenderer::scrollShadow(int count) {
  const int windowRows = height_ - 1;
  const std::size_t rowSize = static_cast<std::size_t>(width_);
  ScreenCell* window = shadow_.data();
  const std::size_t kept = rowSize * static_cast<std::size_t>(windowRows - count);
  std::memmove(window, window + rowSize * static_cast<std::size_t>(count), kept * sizeof(ScreenCell));
  // The terminal blanks the rows a scroll brings in; a window of one row
  // cannot be scrolled there and is redrawn instead.
  const ScreenCell fresh = windowRows >= 2 ? ScreenCell{' ', 7} : ScreenCell{' ', kStaleColour};
  std::fill(window + kept, window + rowSize * static_cast<std::size_t>(windowRows), fresh);
}

bool ScreenRenderer::showsSame(const ScreenCell& shown, const ScreenCell& wanted) const {
  if (wanted.colour == kUnknownColour) return true;  // nothing known to draw there
  if (shown.colour > 15 || shown.glyph != wanted.glyph) return false;
  return !colour_ || showsBlank(wanted.glyph) || shown.colour == wanted.colour;
}

void ScreenRenderer::render(ScreenModel& model, std::string& out) {
  if (!setUp_) setUp(out);

  const int windowRows = height_ - 1;
  const int scrolls = std::min(model.takeScrolls(), windowRows);
  if (scrolls > 0) {
    if (windowRows >= 2) {
      placeCursor(windowRows, 1, out);
      out.append(static_cast<std::size_t>(scrolls), '\n');
    }
    scrollShadow(scrolls);
  }
  // Beeps between two renders ring, but a flood of them rings only a few times.
  out.append(static_cast<std::size_t>(std::min(model.takeBeeps(), 3)), '\a');

  for (int row = 1; row <= height_; ++row) {
    const ScreenCell* wanted = model.rowCells(row);
    ScreenCell* shown = &shadow_[static_cast<std::size_t>((row - 1) * width_)];
    for (int column = 1; column <= width_; ++column) {
      const ScreenCell& cell = wanted[column - 1];
      if (showsSame(shown[column - 1], cell)) continue;
      placeCursor(row, column, out);
      if (colour_ && cell.colour != sgrColour_) {
        out += "\x1b[";
        appendNumber(out, cell.colour < 8 ? 30 + cell.colour : 90 + cell.colour - 8);
        out += 'm';
        sgrColour_ = cell.colour;
      }
      out += glyphUtf8(cell.glyph);
      shown[column - 1] = cell;
      // With autowrap off the cursor stays on the last column; where exactly
      // differs between terminals, so it is placed again before the next use.
      if (column < width_) {
        cursorColumn_ = column + 1;
      } else {
        cursorRow_ = 0;
      }
    }
  }
  placeCursor(model.row(), std::min(model.column(), width_), out);
}

}  // namespace zephalon
