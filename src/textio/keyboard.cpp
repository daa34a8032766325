// Placeholder until the keyboard decoder lands: no key is ever waiting.
#include "textio/keyboard.h"

namespace textio {

ByteString pollKey(const Caller&) { return ByteString(); }

}  // namespace textio
