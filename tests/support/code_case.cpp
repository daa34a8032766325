/*
 * Runs one table case: the input file is written before prepare, so a case can arrange its faults
 * around a file that already exists.
 */
#include "support/code_case.h"

namespace testing_support {

void PrintTo(const CodeCase& testCase, std::ostream* os) { *os << testCase.name; }

std::string caseName(const ::testing::TestParamInfo<CodeCase>& info) { return info.param.name; }

void noPreparation(FaultFileSystem&) {}

void expectCode(const CodeCase& testCase, const std::string& input) {
  FileSandbox sandbox;
  writeFile("IN.TXT", input);
  testCase.prepare(sandbox.files);
  EXPECT_EQ(failureCode(testCase.operation), testCase.code);
}

}  // namespace testing_support
