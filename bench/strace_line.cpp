/*
 * Takes one strace line apart in a single pass from left to right. parseTraceLine strips the
 * process id, sorts out the lines that are not plain calls, reads the call's name, then lets
 * parseArg consume one argument at a time and parseResult read what follows the closing
 * parenthesis. The helpers share the position `at` by reference, and each leaves it just behind
 * what it consumed. Text that does not fit ends in a TraceError, and nothing is remembered from
 * one line to the next.
 */
#include "bench/strace_line.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace bench {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The -1 for any other character is what ends the digit loop of a \x escape.
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads text written with strace's C escapes from `at` up to the unescaped
// `close`, which it steps over; returns the bytes.
std::string unescapeUntil(std::string_view line, size_t& at, char close) {
  std::string bytes;
  while (at < line.size() && line[at] != close) {
    char c = line[at++];
    if (c != '\\') {
      bytes += c;
      continue;
    }
    // A backslash as the last character leaves `at` at the end, so the check after the loop
    // throws.
    if (at >= line.size()) break;
    c = line[at++];
    switch (c) {
      case 'n':
        bytes += '\n';
        break;
      case 'r':
        bytes += '\r';
        break;
      case 't':
        bytes += '\t';
        break;
      case 'v':
        bytes += '\v';
        break;
      case 'f':
        bytes += '\f';
        break;
      case 'x': {
        int value = 0;
        // Two digits at most: in \x414 the value becomes 4 * 16 + 1 = 65, the byte 'A', and the
        // last 4 is an ordinary character.
        for (int digits = 0; digits < 2 && at < line.size() && hexValue(line[at]) >= 0; ++digits)
          value = value * 16 + hexValue(line[at++]);
        bytes += static_cast<char>(value);
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          int value = c - '0';
          // The first octal digit is already in value, so two more may follow: \101 gives 1, then
          // 8, then 65.
          for (int digits = 1; digits < 3 && at < line.size() && line[at] >= '0' && line[at] <= '7';
               ++digits)
            value = value * 8 + (line[at++] - '0');
          bytes += static_cast<char>(value);
        } else {
          bytes += c;  // \\ and \" and anything else stand for themselves
        }
    }
  }
  if (at >= line.size()) throw TraceError(std::string("no closing ") + close);
  ++at;
  return bytes;
}

// Skips a quoted string inside a struct or array, escapes and all.
void skipQuoted(std::string_view line, size_t& at) {
  // Steps over the opening quote, which would otherwise be taken for the closing one.
  ++at;
  unescapeUntil(line, at, '"');
}

// One argument, from `at` to the comma or parenthesis that ends it.
TraceArg parseArg(std::string_view line, size_t& at) {
  while (at < line.size() && line[at] == ' ') ++at;
  TraceArg arg;
  const size_t start = at;
  if (at < line.size() && line[at] == '"') {
    ++at;
    arg.quoted = true;
    arg.bytes = unescapeUntil(line, at, '"');
    // `at` may equal the line's length here; substr then gives an empty view and does not throw.
    if (line.substr(at, 3) == "...") {
      arg.truncated = true;
      at += 3;
    }
  }
  // Commas inside brackets belong to the argument: in {a=1, b=2} the comma is met at depth 1 and
  // does not end it.
  int depth = 0;
  while (at < line.size()) {
    const char c = line[at];
    if (depth == 0 && (c == ',' || c == ')')) break;
    if (c == '"') {
      skipQuoted(line, at);
      continue;
    }
    // The path is consumed whole, so that a comma or parenthesis in it, as in 3</tmp/a,b>, does
    // not end the argument.
    if (c == '<' && depth == 0) {
      ++at;
      arg.annotation = unescapeUntil(line, at, '>');
      continue;
    }
    if (line.substr(at, 2) == "/*") {
      const size_t end = line.find("*/", at + 2);
      if (end == std::string_view::npos) throw TraceError("unclosed comment");
      at = end + 2;
      continue;
    }
    if (c == '{' || c == '[' || c == '(') ++depth;
    if (c == '}' || c == ']' || c == ')') --depth;
    ++at;
  }
  // Past this check `at` rests on a comma or closing parenthesis, so the caller may read line[at]
  // unchecked.
  if (at >= line.size()) throw TraceError("arguments without their closing parenthesis");
  arg.text = std::string(line.substr(start, at - start));
  while (!arg.text.empty() && arg.text.back() == ' ') arg.text.pop_back();
  return arg;
}

// The result behind " = ": a number with its descriptor's path, or -1 and
// the errno's name, or "?" when the call did not return.
void parseResult(std::string_view rest, TraceCall& call) {
  size_t at = 0;
  while (at < rest.size() && rest[at] == ' ') ++at;
  if (rest.substr(at, 2) != "= ") throw TraceError("no result");
  at += 2;
  // The result keeps its initial 0.
  if (rest.substr(at, 1) == "?") return;
  const std::string text(rest.substr(at));
  char* end = nullptr;
  errno = 0;
  // Parsing stops at the first character that is no digit, so 3</tmp/x> gives 3; base 0 also
  // accepts 0x and octal numbers.
  const long long value = std::strtoll(text.c_str(), &end, 0);
  if (end == text.c_str() || errno != 0) throw TraceError("result is not a number: " + text);
  call.result = value;
  // For "-1 ENOENT (No such file or directory)" the word up to the next space is looked up and
  // stored negated; a bare -1 stays -1.
  if (value == -1 && *end == ' ') {
    std::string_view name(end + 1);
    name = name.substr(0, name.find(' '));
    call.result = -errnoNamed(name);
  }
}

}  // namespace

int64_t TraceArg::number() const {
  if (text == "NULL") return 0;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older value would look
  // like a failure.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 0);
  if (end == text.c_str() || errno != 0) throw TraceError("not a number: " + text);
  return value;
}

int errnoNamed(std::string_view name) {
  static constexpr std::pair<std::string_view, int> names[] = {
      {"EPERM", EPERM},           {"ENOENT", ENOENT},
      {"EINTR", EINTR},           {"EIO", EIO},
      {"ENXIO", ENXIO},           {"EBADF", EBADF},
      {"EAGAIN", EAGAIN},         {"ENOMEM", ENOMEM},
      {"EACCES", EACCES},         {"EBUSY", EBUSY},
      {"EEXIST", EEXIST},         {"EXDEV", EXDEV},
      {"ENODEV", ENODEV},         {"ENOTDIR", ENOTDIR},
      {"EISDIR", EISDIR},         {"EINVAL", EINVAL},
      {"ENFILE", ENFILE},         {"EMFILE", EMFILE},
      {"ENOTTY", ENOTTY},         {"ETXTBSY", ETXTBSY},
      {"EFBIG", EFBIG},           {"ENOSPC", ENOSPC},
      {"ESPIPE", ESPIPE},         {"EROFS", EROFS},
      {"EPIPE", EPIPE},           {"ENAMETOOLONG", ENAMETOOLONG},
      {"ENOSYS", ENOSYS},         {"ENOTEMPTY", ENOTEMPTY},
      {"ELOOP", ELOOP},           {"EDQUOT", EDQUOT},
      {"EOPNOTSUPP", EOPNOTSUPP},
  };
  for (const auto& [known, number] : names) {
    if (known == name) return number;
  }
  throw TraceError("an errno this tool does not know: " + std::string(name));
}

TraceLine parseTraceLine(std::string_view line) {
  size_t at = 0;
  while (at < line.size() && isDigit(line[at])) ++at;  // the process id of -f
  while (at < line.size() && line[at] == ' ') ++at;
  line.remove_prefix(at);

  TraceLine parsed;
  if (line.starts_with("+++ exited with ")) {
    // The prefix is 16 characters long; in "+++ exited with 3 +++" atoi reads 3 and stops at the
    // space.
    parsed.exitStatus = std::atoi(line.substr(16).data());
    return parsed;
  }
  if (line.starts_with("+++ killed by ")) throw TraceError("the run was killed");
  if (line.starts_with("<...") || line.find("<unfinished ...>") != std::string_view::npos)
    throw TraceError("a call interleaved with another thread's");

  size_t open = 0;
  // islower needs the cast, since a negative char is outside its domain.
  while (open < line.size() && (std::islower(static_cast<unsigned char>(line[open])) ||
                                isDigit(line[open]) || line[open] == '_'))
    ++open;
  if (open == 0 || open >= line.size() || line[open] != '(') return parsed;  // not a call

  TraceCall call;
  call.name = std::string(line.substr(0, open));
  at = open + 1;
  // A call without arguments, as in getpid(), starts on the parenthesis and skips the loop.
  while (at < line.size() && line[at] != ')') {
    call.args.push_back(parseArg(line, at));
    if (line[at] == ',') ++at;
  }
  if (at >= line.size()) throw TraceError("arguments without their closing parenthesis");
  parseResult(line.substr(at + 1), call);
  parsed.call = std::move(call);
  return parsed;
}

}  // namespace bench
