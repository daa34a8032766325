// A failed run of cmdbuild ends its standard error (or, at a terminal, its
// output) with one more line after the transcript, naming where the failure
// lies: "PATH:LINE:COL: error: TEXT [code N]", "PATH: error: ..." or
// "cmdbuild: error: ...". These split that line off the transcript.
#pragma once

#include <string>

namespace testing_support {

struct SplitOutput {
  std::string transcript;  // everything before the account
  std::string account;     // the account's line with its end, or empty
};

inline SplitOutput splitAccount(const std::string& output) {
  if (output.empty() || output.back() != '\n') return {output, ""};
  const size_t previous = output.rfind('\n', output.size() - 2);
  const size_t at = previous == std::string::npos ? 0 : previous + 1;
  const std::string line = output.substr(at);
  const bool account = line.find(": error: ") != std::string::npos &&
                       line.find(" [code ") != std::string::npos &&
                       (line.ends_with("]\n") || line.ends_with("]\r\n"));
  if (!account) return {output, ""};
  return {output.substr(0, at), line};
}

inline std::string withoutAccount(const std::string& output) {
  return splitAccount(output).transcript;
}

// The transcript with the place of a failure as "L".
inline std::string withoutLocation(std::string transcript) {
  const std::string marker = "pgm-ctr: ";
  const size_t at = transcript.find(marker);
  if (at == std::string::npos) return transcript;
  const size_t digits = at + marker.size();
  const size_t end = transcript.find_first_not_of("0123456789", digits);
  return transcript.replace(digits, end - digits, "L");
}

}  // namespace testing_support
