/*
 * Turns JSON text into a tree of Json values and checks SARIF logs with an external Python run.
 * parseJson first checks the bytes with validUtf8, then hands them to a recursive descent parser
 * in which objects and arrays call back into parseValue for their contents. Because of that first
 * check, the string parser can copy bytes of 0x80 and above unexamined. validSarif doesn't use
 * this parser: it writes the log to a file and judges it by the exit status of a python command.
 */
#include "support/json.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "support/temp_dir.h"

namespace testing_support {

namespace {

// All the parse methods share the cursor pos_, and a failed one leaves it where it stopped, with
// its output perhaps half filled. There is no backtracking, so a false must be passed straight up
// to document(), which drops the partial tree. The text is only viewed and must outlive the
// parser.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  std::optional<Json> document() {
    Json value;
    if (!parseValue(value)) return std::nullopt;
    skipSpace();
    // Refuses leftovers: "1.5" parses as 1 and then fails here at the dot.
    if (pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void skipSpace() {
    while (pos_ < text_.size() &&
           std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos)
      ++pos_;
  }
  // Skips white space even when it returns false, so callers can try one character after another,
  // as with ',' and then '}'.
  bool take(char c) {
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool parseValue(Json& value) {
    skipSpace();
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c == '{') return parseObject(value);
    if (c == '[') return parseArray(value);
    if (c == '"') {
      value.type = Json::Type::string;
      return parseString(value.text);
    }
    // Sets no type, relying on the caller to pass a fresh Json, whose type is already null.
    if (literal("null")) return true;
    if (literal("true") || literal("false")) {
      value.type = Json::Type::boolean;
      // Tells the two words apart by the fourth character from the end: 't' in "true", but 'a' in
      // "false".
      value.boolean = text_[pos_ - 1] == 'e' && text_[pos_ - 4] == 't';
      return true;
    }
    return parseNumber(value);
  }

  bool parseObject(Json& value) {
    value.type = Json::Type::object;
    ++pos_;
    if (take('}')) return true;
    do {
      std::string key;
      skipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '"' || !parseString(key) || !take(':'))
        return false;
      Json member;
      if (!parseValue(member)) return false;
      // Duplicate keys are all kept in document order; Json's lookup by key returns the first.
      value.members.emplace_back(std::move(key), std::move(member));
    } while (take(','));
    return take('}');
  }

  bool parseArray(Json& value) {
    value.type = Json::Type::array;
    ++pos_;
    if (take(']')) return true;
    // A comma commits to another item, so "[1,]" fails: parseValue meets ']' and finds no digits.
    do {
      Json item;
      if (!parseValue(item)) return false;
      value.items.push_back(std::move(item));
    } while (take(','));
    return take(']');
  }

  // Integers only: the dump writes no other numbers.
  bool parseNumber(Json& value) {
    const size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    const size_t digits = pos_;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    // Needs at least one digit and no leading zero: "-" and "01" are refused, "0" and "-0" pass.
    if (pos_ == digits || (text_[digits] == '0' && pos_ - digits > 1)) return false;
    value.type = Json::Type::number;
    value.number = std::stod(std::string(text_.substr(start, pos_ - start)));
    return true;
  }

  // For example, 0xE9 becomes the bytes C3 A9, and 0x20AC becomes E2 82 AC.
  static void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  bool parseString(std::string& out) {
    // Steps over the opening quote, which the callers have already checked.
    ++pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char escape = text_[pos_++];
      const std::string_view simple = "\"\\/bfnrt";
      const std::string_view meaning = "\"\\/\b\f\n\r\t";
      // The two tables run in parallel: 'n' is at index 5 in the first, and index 5 of the second
      // is the newline.
      if (const size_t k = simple.find(escape); k != std::string_view::npos) {
        out += meaning[k];
      } else if (escape == 'u' && pos_ + 4 <= text_.size()) {
        const std::string hex(text_.substr(pos_, 4));
        // Checked beforehand because stoul would also accept leading spaces, a sign or a "0x"
        // prefix.
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        appendUtf8(out, static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
        pos_ += 4;
      } else {
        return false;
      }
    }
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

bool validUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length: 0xE2 >> 4 is 14, so three bytes. A stray
    // continuation byte such as 0x80 matches no case and gets 0, which is refused.
    const size_t length = lead < 0x80         ? 1
                          : (lead >> 5) == 6  ? 2
                          : (lead >> 4) == 14 ? 3
                          : (lead >> 3) == 30 ? 4
                                              : 0;
    // The bounds test must precede the loop below, which reads up to text[i + length - 1].
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

std::optional<Json> parseJson(const std::string& text) {
  if (!validUtf8(text)) return std::nullopt;
  return JsonParser(text).document();
}

std::optional<bool> validSarif(const std::string& log) {
  namespace fs = std::filesystem;
  const fs::path schema =
      fs::path(CMDBUILD_SOURCE_DIR) / ".." / "shared" / "schemas" / "sarif-schema-2.1.0.json";
  // The system's python3, into which the distribution's jsonschema installs,
  // before any other on the PATH.
  const std::string python =
      ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  if (!fs::exists(schema) ||
      std::system((python + " -c 'import jsonschema' 2>/dev/null").c_str()) != 0) {
    return std::nullopt;
  }
  const TempDir dir;
  dir.write("log.sarif", log);
  const std::string command =
      python +
      " -c 'import json, sys, jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), "
      "json.load(open(sys.argv[2])))' '" +
      (dir.path() / "log.sarif").string() + "' '" + schema.string() + "'";
  // An uncaught Python exception makes the exit status non-zero, so a log that isn't JSON at all
  // gives false, just as a schema violation does.
  return std::system(command.c_str()) == 0;
}

}  // namespace testing_support
