// Placeholder: replaced by the reader and writer in the next commit.
#include "textio/files.h"

namespace textio {
bool obtainFileTable() { return true; }
void releaseFileTable() {}
void openInput(const ByteString&, int, const Caller& c) { raiseFailure(53, c); }
ByteString readField(int, const Caller& c) { raiseFailure(52, c); }
ByteString readLine(int, const Caller& c) { raiseFailure(52, c); }
bool atEnd(int, const Caller& c) { raiseFailure(52, c); }
void closeFile(int) {}
void openOutput(const ByteString&, int, host::LinkPolicy, const Caller& c) { raiseFailure(75, c); }
void writeString(int, const ByteString&, const Caller& c) { raiseFailure(52, c); }
void writeLineEnd(int, const Caller& c) { raiseFailure(52, c); }
void writeWord(int, int16_t, const Caller& c) { raiseFailure(52, c); }
void writeBlock(int, const uint8_t*, size_t, const Caller& c) { raiseFailure(52, c); }
void closeAllFiles() {}
void deleteFiles(const ByteString&, const Caller& c) { raiseFailure(53, c); }
}  // namespace textio
