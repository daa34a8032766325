// Expected COMMAND.DAT content, built field by field.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace testing_support {

// Low byte first. Negative values wrap to 16 bits, so -1 gives FF FF, and 258 gives 02 01.
inline std::string word(int value) {
  const auto bits = static_cast<uint16_t>(value);
  return std::string{static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

// 17 list elements: the given values, then zeros.
inline std::array<int16_t, 17> list(std::initializer_list<int> values) {
  // Holds at most 17 values; the index below is not checked against the size.
  std::array<int16_t, 17> elements{};
  size_t i = 0;
  for (int v : values) elements[i++] = static_cast<int16_t>(v);
  return elements;
}

inline std::string entry(const std::string& name, const std::array<int16_t, 17>& paramTypes,
                         const std::array<int16_t, 17>& needs, const std::string& asmText) {
  // The name and the text each follow their own length word. For "AONE" with no text: 2 + 4 + 2 +
  // 34 + 34 + 2 = 78 bytes.
  std::string bytes = word(static_cast<int>(name.size())) + name + word(0);
  for (int16_t v : paramTypes) bytes += word(v);
  for (int16_t v : needs) bytes += word(v);
  return bytes + word(static_cast<int>(asmText.size())) + asmText;
}

}  // namespace testing_support
