// The key poll of the definition parser.
#pragma once

#include "base/byte_string.h"

namespace textio {

// Takes at most one waiting key without waiting: the empty string when none
// is waiting; a key with a character code as that one byte (Esc is 27); a
// key without one (cursor and function keys, Alt combinations) as the byte
// 0 and its PC scan code, so that it never reads as Esc. When a key is
// waiting and a break request is pending, the break is honoured instead.
base::ByteString pollKey(const base::Caller& caller = base::Caller::current());

}  // namespace textio
