// An output stream's buffer over a descriptor, for a program that writes
// with iostreams: every write is made again after EINTR (C's stdio, which
// the standard streams share by default, fails on it), and the errno of the
// first refused write is kept for the program's message.
#pragma once

#include <streambuf>

namespace host {

class DescriptorOutput final : public std::streambuf {
 public:
  explicit DescriptorOutput(int fd);
  ~DescriptorOutput() override;
  DescriptorOutput(const DescriptorOutput&) = delete;
  DescriptorOutput& operator=(const DescriptorOutput&) = delete;

  // The errno of the first write the system refused; 0 while none was.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type byte) override;
  int sync() override;

 private:
  // Writes out what the buffer holds; false once a write was refused.
  bool drain();

  int fd_;
  int error_ = 0;
  char buffer_[8192];
};

}  // namespace host
