#include "VuroHotkey/KeyPositions.hpp"

#include <array>
#include <span>

namespace vuro {

namespace {

struct KeyPosition {
  quint16 mac;
  quint8 x;
};

// Each X code below is the evdev code plus 8.

constexpr KeyPosition letters[] = {{0, 38},  {1, 39},  {2, 40},  {3, 41},  {4, 43},  {5, 42},  {6, 52},
                                   {7, 53},  {8, 54},  {9, 55},  {11, 56}, {12, 24}, {13, 25}, {14, 26},
                                   {15, 27}, {16, 29}, {17, 28}, {31, 32}, {32, 30}, {34, 31}, {35, 33},
                                   {37, 46}, {38, 44}, {40, 45}, {45, 57}, {46, 58}};

constexpr KeyPosition digits[] = {{18, 10}, {19, 11}, {20, 12}, {21, 13}, {23, 14}, {22, 15},
                                  {26, 16}, {28, 17}, {25, 18}, {29, 19}, {27, 20}, {24, 21}};

// ] [ ' ; \ , / . and the key left of 1; the ISO key between the left Shift and Z.
constexpr KeyPosition punctuation[] = {{30, 35}, {33, 34}, {39, 48}, {41, 47}, {42, 51},
                                       {43, 59}, {44, 61}, {47, 60}, {50, 49}, {10, 94}};

// Return, Tab, Space, Delete (backspace), Escape; Help (where Insert is),
// forward delete, Home, End, Page Up, Page Down; the arrows left, right, down, up.
constexpr KeyPosition editing[] = {{36, 36},   {48, 23},   {49, 65},   {51, 22},   {53, 9},
                                   {114, 118}, {117, 119}, {115, 110}, {119, 115}, {116, 112},
                                   {121, 117}, {123, 113}, {124, 114}, {125, 116}, {126, 111}};

// Command, Shift, Caps Lock, Option, Control, then the right-hand ones.
constexpr KeyPosition modifierKeys[] = {{55, 37},  {56, 50}, {57, 66},  {58, 64}, {59, 133},
                                        {54, 105}, {60, 62}, {61, 108}, {62, 134}};

// F1 to F20.
constexpr KeyPosition functionKeys[] = {{122, 67},  {120, 68},  {99, 69},  {118, 70}, {96, 71},  {97, 72},   {98, 73},
                                        {100, 74},  {101, 75},  {109, 76}, {103, 95}, {111, 96}, {105, 191}, {107, 192},
                                        {113, 193}, {106, 194}, {64, 195}, {79, 196}, {80, 197}, {90, 198}};

// Clear (where Num Lock is), = / * - + enter . and the digits 0 to 9.
constexpr KeyPosition keypad[] = {{71, 77},  {81, 125}, {75, 106}, {67, 63}, {78, 82}, {69, 86},
                                  {76, 104}, {65, 91},  {82, 90},  {83, 87}, {84, 88}, {85, 89},
                                  {86, 83},  {87, 84},  {88, 85},  {89, 79}, {91, 80}, {92, 81}};

// Volume up, down, mute; the context menu key.
constexpr KeyPosition otherKeys[] = {{72, 123}, {73, 122}, {74, 121}, {110, 135}};

constexpr std::array<std::span<const KeyPosition>, 8> table{letters,      digits,       punctuation, editing,
                                                            modifierKeys, functionKeys, keypad,      otherKeys};

}  // namespace

std::optional<quint8> KeyPositions::xKeyCode(quint32 macKeyCode) {
  for (const auto group : table) {
    for (const auto& position : group) {
      if (position.mac == macKeyCode) return position.x;
    }
  }
  return std::nullopt;
}

std::optional<quint16> KeyPositions::macKeyCode(quint32 xKeyCode) {
  for (const auto group : table) {
    for (const auto& position : group) {
      if (position.x == xKeyCode) return position.mac;
    }
  }
  return std::nullopt;
}

}  // namespace vuro
