// A minimal strict JSON parser for the tests: enough to prove that an
// output is one valid document and to look at its content.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

struct Json {
  enum class Type { null, boolean, number, string, array, object } type = Type::null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  const Json& operator[](const std::string& key) const {
    for (const auto& [name, value] : members) {
      if (name == key) return value;
    }
    ADD_FAILURE() << "no member " << key;
    static const Json missing;
    return missing;
  }
  const Json& operator[](size_t index) const {
    if (index < items.size()) return items[index];
    ADD_FAILURE() << "no item " << index;
    static const Json missing;
    return missing;
  }
  bool has(const std::string& key) const {
    for (const auto& member : members) {
      if (member.first == key) return true;
    }
    return false;
  }
};

// The document, or nothing when the text is not one valid JSON document of
// valid UTF-8.
std::optional<Json> parseJson(const std::string& text);

// True when the bytes are well-formed UTF-8.
bool validUtf8(std::string_view text);

// Whether a SARIF log is valid against the published SARIF 2.1.0 schema (its
// copy in shared/schemas beside the source tree), as the system's python3
// with its jsonschema finds; nothing where either is not at hand.
std::optional<bool> validSarif(const std::string& log);

}  // namespace testing_support
