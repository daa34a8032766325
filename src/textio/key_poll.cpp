/*
 * Polls for one key without waiting, honouring a break before decoding.
 */
#include "textio/key_poll.h"

#include "host/key_decoder.h"
#include "textio/end_run.h"
#include "textio/run.h"

namespace textio {

base::ByteString pollKey(const base::Caller& caller) {
  host::Keyboard* keys = run().console.keyboard;
  // No keyboard reads as no key waiting.
  if (keys == nullptr || !keys->byteWaiting()) return base::ByteString();
  honourBreak();
  return base::ByteString(host::decodeKey(*keys), caller);
}

}  // namespace textio
