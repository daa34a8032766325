// strace for the tests that refuse system calls at the kernel boundary.
#pragma once

#include <string>

namespace testing_support {

// The path of strace on PATH; empty when it is not installed.
std::string straceProgram();

// Why strace cannot trace a process here (a container without ptrace, a
// seccomp policy that refuses it); empty when it can.
std::string straceRefusal(const std::string& strace);

}  // namespace testing_support
