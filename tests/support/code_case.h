// A table case of a file-layer operation that must raise a code: what is
// done first, the operation, the code. The reader's and the writer's tests
// share it.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/fault_file_system.h"

namespace testing_support {

struct CodeCase {
  const char* name;
  void (*prepare)(FaultFileSystem& files);
  void (*operation)();
  int code;
};

void PrintTo(const CodeCase& testCase, std::ostream* os);

// The name of a parameterised test of the case.
std::string caseName(const ::testing::TestParamInfo<CodeCase>& info);

void noPreparation(FaultFileSystem& files);

// Runs the case in a fresh sandbox whose IN.TXT holds `input`.
void expectCode(const CodeCase& testCase, const std::string& input);

}  // namespace testing_support
