// The field and line reader: text files read a block of 128 bytes at a
// time. Fields are separated by commas and line ends; a quoted field keeps
// commas and line ends up to its closing quote; Ctrl-Z ends the text.
#pragma once

#include "base/byte_string.h"

namespace textio {

void openInput(const base::ByteString& path, int fileNumber,
               const base::Caller& caller = base::Caller::current());
base::ByteString readField(int fileNumber, const base::Caller& caller = base::Caller::current());
base::ByteString readLine(int fileNumber, const base::Caller& caller = base::Caller::current());
bool atEnd(int fileNumber, const base::Caller& caller = base::Caller::current());

}  // namespace textio
