// A failed run of cmdbuild ends its standard error (or, at a terminal, its
// output) with one more line after the transcript: "cmdbuild: ..." naming
// where the failure lies. These split that line off the transcript.
#pragma once

#include <string>

namespace testing_support {

struct SplitOutput {
  std::string transcript;  // everything before the account
  std::string account;     // the line from "cmdbuild: " to its end, or empty
};

inline SplitOutput splitAccount(const std::string& output) {
  size_t at = output.rfind("\ncmdbuild: ");
  if (at != std::string::npos) {
    ++at;
  } else if (output.rfind("cmdbuild: ", 0) == 0) {
    at = 0;
  } else {
    return {output, ""};
  }
  return {output.substr(0, at), output.substr(at)};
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
