#include "TokvaneCLI/Report/TerminalText.hpp"

#include <locale.h>
#include <wchar.h>

namespace tokvane::cli {

namespace {

constexpr std::string_view ellipsis = "…";

// The next character of `text` from `at` and its length in bytes; a byte
// that does not start a whole UTF-8 sequence is a character of its own.
struct Character {
  char32_t code = 0;
  std::size_t bytes = 1;
  bool valid = false;
};

Character next(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return {};
  }
  if (at + length > text.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  return {code, length, true};
}

std::size_t columnsOf(const Character& character) {
  if (!character.valid) return 1;
  if (character.code < 0x80) return character.code >= 0x20 && character.code != 0x7F ? 1 : 0;
  // The C library knows the widths of Unicode in a UTF-8 locale alone; C.UTF-8
  // is built into it, whatever locales the system has.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (!utf8) return 1;
  const locale_t previous = uselocale(utf8);
  const int columns = wcwidth(static_cast<wchar_t>(character.code));
  uselocale(previous);
  return columns < 0 ? 1 : static_cast<std::size_t>(columns);
}

}  // namespace

std::size_t TerminalText::width(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Character character = next(text, at);
    columns += columnsOf(character);
    at += character.bytes;
  }
  return columns;
}

std::string TerminalText::elided(std::string_view text, std::size_t columns) {
  if (width(text) <= columns) return std::string(text);
  if (columns == 0) return "";
  // Whole characters up to one column short, then the ellipsis.
  std::size_t used = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    const Character character = next(text, end);
    const std::size_t wide = columnsOf(character);
    if (used + wide > columns - 1) break;
    used += wide;
    end += character.bytes;
  }
  return std::string(text.substr(0, end)) + std::string(ellipsis);
}

}  // namespace tokvane::cli
