#include "host/key_decoder.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace host {

namespace {

constexpr uint8_t escape = 27;
// After an ESC the rest of a sequence arrives at once; a lone Esc has
// nothing after it for longer than this.
constexpr int sequenceWaitMilliseconds = 20;
// The code of a key this decoder does not know; nonzero, so never Esc.
constexpr uint8_t unknownKeyCode = 255;
constexpr size_t maxParameters = 4;
constexpr int maxSequenceBytes = 32;

enum class Modifier { none, shift, ctrl, alt };

enum class NamedKey {
  unknown,
  up,
  down,
  left,
  right,
  home,
  end,
  pageUp,
  pageDown,
  insert,
  del,
  backTab,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
};

struct KeyCodes {
  uint8_t plain, shift, ctrl, alt;
};

KeyCodes editingKeyCodes(NamedKey key) {
  switch (key) {
    case NamedKey::up:
      return {72, 72, 141, 152};
    case NamedKey::down:
      return {80, 80, 145, 160};
    case NamedKey::left:
      return {75, 75, 115, 155};
    case NamedKey::right:
      return {77, 77, 116, 157};
    case NamedKey::home:
      return {71, 71, 119, 151};
    case NamedKey::end:
      return {79, 79, 117, 159};
    case NamedKey::pageUp:
      return {73, 73, 132, 153};
    case NamedKey::pageDown:
      return {81, 81, 118, 161};
    case NamedKey::insert:
      return {82, 82, 146, 162};
    case NamedKey::del:
      return {83, 83, 147, 163};
    case NamedKey::backTab:
      return {15, 15, 15, 15};
    default:
      return {unknownKeyCode, unknownKeyCode, unknownKeyCode, unknownKeyCode};
  }
}

KeyCodes functionKeyCodes(int number) {
  if (number <= 10) {
    const auto offset = static_cast<uint8_t>(number - 1);
    return {static_cast<uint8_t>(59 + offset), static_cast<uint8_t>(84 + offset),
            static_cast<uint8_t>(94 + offset), static_cast<uint8_t>(104 + offset)};
  }
  const auto offset = static_cast<uint8_t>(number - 11);
  return {static_cast<uint8_t>(133 + offset), static_cast<uint8_t>(135 + offset),
          static_cast<uint8_t>(137 + offset), static_cast<uint8_t>(139 + offset)};
}

uint8_t scanCode(NamedKey key, Modifier modifier) {
  const int first = static_cast<int>(NamedKey::f1);
  const KeyCodes codes = static_cast<int>(key) >= first
                             ? functionKeyCodes(static_cast<int>(key) - first + 1)
                             : editingKeyCodes(key);
  switch (modifier) {
    case Modifier::shift:
      return codes.shift;
    case Modifier::ctrl:
      return codes.ctrl;
    case Modifier::alt:
      return codes.alt;
    default:
      return codes.plain;
  }
}

// The xterm modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4, Meta 8.
// The PC has one code per key and modifier; Alt wins over Ctrl over Shift.
Modifier modifierFromParameter(int parameter) {
  const int bits = parameter - 1;
  if (bits <= 0) return Modifier::none;
  if (bits & (2 | 8)) return Modifier::alt;
  if (bits & 4) return Modifier::ctrl;
  return Modifier::shift;
}

NamedKey keyOfNumber(int number) {
  switch (number) {
    case 1:
    case 7:
      return NamedKey::home;
    case 2:
      return NamedKey::insert;
    case 3:
      return NamedKey::del;
    case 4:
    case 8:
      return NamedKey::end;
    case 5:
      return NamedKey::pageUp;
    case 6:
      return NamedKey::pageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<NamedKey>(static_cast<int>(NamedKey::f6) + number - 17);
    case 23:
      return NamedKey::f11;
    case 24:
      return NamedKey::f12;
    default:
      return NamedKey::unknown;
  }
}

NamedKey keyOfFinal(uint8_t final) {
  switch (final) {
    case 'A':
      return NamedKey::up;
    case 'B':
      return NamedKey::down;
    case 'C':
      return NamedKey::right;
    case 'D':
      return NamedKey::left;
    case 'H':
      return NamedKey::home;
    case 'F':
      return NamedKey::end;
    case 'P':
      return NamedKey::f1;
    case 'Q':
      return NamedKey::f2;
    case 'R':
      return NamedKey::f3;
    case 'S':
      return NamedKey::f4;
    case 'Z':
      return NamedKey::backTab;
    default:
      return NamedKey::unknown;
  }
}

// The PC scan code of Alt with a key of the US layout; shifted characters
// share their key's code.
uint8_t altScanCode(uint8_t c) {
  if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
  for (const auto& [keys, first] : {std::pair<std::string_view, int>{"QWERTYUIOP", 16},
                                    {"ASDFGHJKL", 30},
                                    {"ZXCVBNM", 44},
                                    {"1234567890", 120},
                                    {"!@#$%^&*()", 120}}) {
    const size_t at = keys.find(static_cast<char>(c));
    if (at != std::string_view::npos) return static_cast<uint8_t>(first + static_cast<int>(at));
  }
  switch (c) {
    case '-':
    case '_':
      return 130;
    case '=':
    case '+':
      return 131;
    case '[':
    case '{':
      return 26;
    case ']':
    case '}':
      return 27;
    case ';':
    case ':':
      return 39;
    case '\'':
    case '"':
      return 40;
    case '`':
    case '~':
      return 41;
    case '\\':
    case '|':
      return 43;
    case ',':
    case '<':
      return 51;
    case '.':
    case '>':
      return 52;
    case '/':
    case '?':
      return 53;
    case ' ':
      return 57;
    case 8:
    case 127:
      return 14;  // Backspace
    case '\t':
      return 165;
    case '\r':
    case '\n':
      return 28;  // Enter
    default:
      return unknownKeyCode;
  }
}

// The parameters and final byte of a control sequence.
struct Sequence {
  std::array<int, maxParameters> parameters{};
  size_t count = 0;
  uint8_t final = 0;
  bool wellFormed = false;  // only digits and ';' before a final byte
};

// Parameter, intermediate and final bytes. Any other byte (ESC, another
// control byte, DEL, a byte with the top bit set) cannot stand inside a
// sequence: it ends an unfinished one and starts the next key.
bool continuesSequence(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

// Takes the next byte of a sequence; a byte that does not continue it is
// put back for the next key.
bool takeSequenceByte(Keyboard& keys, uint8_t& byte) {
  if (!keys.takeByte(byte, sequenceWaitMilliseconds)) return false;
  if (continuesSequence(byte)) return true;
  keys.putBack(byte);
  return false;
}

// Reads parameter and intermediate bytes up to the final byte (0x40-0x7E),
// beginning with `first`. A sequence cut short or too long ends there, the
// bytes it took consumed.
Sequence readSequence(Keyboard& keys, uint8_t first) {
  Sequence sequence;
  bool plainParameters = true;
  int number = -1;
  uint8_t byte = first;
  for (int taken = 1; taken <= maxSequenceBytes; ++taken) {
    if (taken > 1 && !takeSequenceByte(keys, byte)) return sequence;
    if (byte >= '0' && byte <= '9') {
      const int digit = byte - '0';
      number = number < 0 ? digit : std::min(number * 10 + digit, 99999);
    } else if (byte == ';') {
      if (sequence.count < maxParameters) sequence.parameters[sequence.count++] = number;
      number = -1;
    } else if (byte <= 0x3F) {
      plainParameters = false;  // private markers and intermediates
    } else {
      if (number >= 0 && sequence.count < maxParameters) {
        sequence.parameters[sequence.count++] = number;
      }
      sequence.final = byte;
      sequence.wellFormed = plainParameters;
      return sequence;
    }
  }
  return sequence;
}

int parameter(const Sequence& sequence, size_t index, int absent) {
  if (index >= sequence.count || sequence.parameters[index] < 0) return absent;
  return sequence.parameters[index];
}

// "1;5A", and the older "5A" that carries the modifier alone.
Modifier letterKeyModifier(const Sequence& sequence) {
  return modifierFromParameter(sequence.count >= 2 ? parameter(sequence, 1, 1)
                                                   : parameter(sequence, 0, 1));
}

// "ESC [ n ~" and its modified forms (xterm "n;m~"; rxvt "n^" Ctrl and
// "n@" Ctrl+Shift), and "ESC [ 1;m A" and the like.
uint8_t csiKeyCode(const Sequence& sequence) {
  if (!sequence.wellFormed) return unknownKeyCode;
  NamedKey key;
  Modifier modifier;
  switch (sequence.final) {
    case '~':
    case '^':
    case '@':
      key = keyOfNumber(parameter(sequence, 0, 0));
      modifier =
          sequence.final == '~' ? modifierFromParameter(parameter(sequence, 1, 1)) : Modifier::ctrl;
      break;
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt Shift+arrow
      key = keyOfFinal(static_cast<uint8_t>(sequence.final - 'a' + 'A'));
      modifier = Modifier::shift;
      break;
    default:
      key = keyOfFinal(sequence.final);
      modifier = letterKeyModifier(sequence);
      break;
  }
  if (key == NamedKey::unknown) return unknownKeyCode;
  return scanCode(key, modifier);
}

// "ESC O A" and the like; some terminals put a modifier digit in between.
uint8_t ss3KeyCode(const Sequence& sequence) {
  if (!sequence.wellFormed) return unknownKeyCode;
  NamedKey key = keyOfFinal(sequence.final);
  Modifier modifier = letterKeyModifier(sequence);
  if (sequence.final >= 'a' && sequence.final <= 'd') {  // rxvt Ctrl+arrow
    key = keyOfFinal(static_cast<uint8_t>(sequence.final - 'a' + 'A'));
    modifier = Modifier::ctrl;
  }
  if (key == NamedKey::unknown || key == NamedKey::backTab) return unknownKeyCode;
  return scanCode(key, modifier);
}

// "ESC [ [ A" to "ESC [ [ E": F1 to F5 of the Linux console. Any other
// byte after "ESC [ [" is put back for the next key.
uint8_t linuxConsoleFunctionKey(Keyboard& keys) {
  uint8_t byte;
  if (!keys.takeByte(byte, sequenceWaitMilliseconds)) return unknownKeyCode;
  if (byte < 'A' || byte > 'E') {
    keys.putBack(byte);
    return unknownKeyCode;
  }
  return scanCode(static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + byte - 'A'),
                  Modifier::none);
}

// The code of the sequence whose introducer ('[' or 'O') was just taken.
// With nothing after it that continues a sequence, the introducer was
// typed with Alt.
uint8_t sequenceKeyCode(Keyboard& keys, uint8_t introducer) {
  uint8_t first;
  if (!takeSequenceByte(keys, first)) return altScanCode(introducer);
  if (introducer == 'O') return ss3KeyCode(readSequence(keys, first));
  if (first == '[') return linuxConsoleFunctionKey(keys);
  return csiKeyCode(readSequence(keys, first));
}

}  // namespace

std::string decodeKey(Keyboard& keys) {
  uint8_t byte;
  if (!keys.takeByte(byte, 0)) return {};
  if (byte != escape) return std::string(1, static_cast<char>(byte));
  const std::string esc(1, static_cast<char>(escape));
  uint8_t next;
  if (!keys.takeByte(next, sequenceWaitMilliseconds)) return esc;
  if (next == escape) {
    // Esc pressed twice, or while the tool was busy: each ESC is an Esc key
    // of its own, so any number of presses stops the run.
    keys.putBack(next);
    return esc;
  }
  const uint8_t code = next == '[' || next == 'O' ? sequenceKeyCode(keys, next) : altScanCode(next);
  return std::string{'\0', static_cast<char>(code)};
}

}  // namespace host
