#include "host/descriptor_output.h"

#include "host/standard_streams.h"

namespace host {

DescriptorOutput::DescriptorOutput(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }

DescriptorOutput::~DescriptorOutput() { drain(); }

bool DescriptorOutput::drain() {
  const auto held = static_cast<size_t>(pptr() - pbase());
  setp(buffer_, buffer_ + sizeof buffer_);
  // After a refusal the rest is dropped: the output is incomplete already,
  // and the program says so.
  if (held == 0 || error_ != 0) return error_ == 0;
  error_ = writeStandardStream(fd_, buffer_, held);
  return error_ == 0;
}

DescriptorOutput::int_type DescriptorOutput::overflow(int_type byte) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
  *pptr() = traits_type::to_char_type(byte);
  pbump(1);
  return byte;
}

int DescriptorOutput::sync() { return drain() ? 0 : -1; }

}  // namespace host
