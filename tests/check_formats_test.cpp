// The checker's machine-readable forms through the real binary: the JSON
// document holds the same findings as the line form, its suggested fixes
// mend what they say, and the SARIF log is valid SARIF 2.1.0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

// Libraries with findings of every kind: errors, warnings with and without
// a fix, one without a position, and a stop among several errors.
const Files libraries[] = {
    {{"LIB/A.TXT",
      "\xEF\xBB\xBF"
      "COMMAND,F,x\r\nPARAMS,integer,NULL\r\nNEEDS,G ,NULL\r\nBEGIN_ASM\r\n\tEND_ASM\r\n"
      "END_ASM\r\nCOMMAND,G,x\r\nNEEDS ,F,NULL\r\nPARAMS,INTEGER,null,NULL\r\n"},
     {"LIB/B.TXT", "COMMAND,H,x\r\nBEGIN_ASM\r\nRET\r\nCOMMAND,I,y\r\nBEGIN_ASM\r\nEND ASM\r\n"}},
    {{"LIB/A.TXT", "COMMAND,F,x\r\nNEEDS,G\r\n"}, {"LIB/B.TXT", "COMMAND,G,x\r\nCOMMAND"}},
    {{"COMMAND.DAT", std::string(2, '\0')}},
    {{"LIB/T.TXT",
      "COMMAND,F,\"x\r\nBEGIN_ASM\r\n  DB \"a\",0\r\nEND_ASM\r\nCOMMAND,\"q\\\",x\r\n"}},
};

struct LineFinding {
  std::string path;
  int line = 0;
  int column = 0;
  std::string severity;
  std::string rest;  // what follows the severity's colon
};

// "PATH:L:C: SEVERITY...: REST" or "PATH: SEVERITY...: REST" read from the
// left, as an editor's matcher reads it: the first ": error" or ": warning"
// whose severity word runs to the next ": ".
bool readFinding(const std::string& line, LineFinding& finding) {
  for (size_t at = line.find(": "); at != std::string::npos; at = line.find(": ", at + 1)) {
    const size_t word = at + 2;
    std::string severity;
    for (const char* name : {"error", "warning"}) {
      if (line.compare(word, std::strlen(name), name) == 0) severity = name;
    }
    const size_t colon = line.find(':', word);
    if (severity.empty() || colon == std::string::npos || line.compare(colon, 2, ": ") != 0) {
      continue;
    }
    finding = {line.substr(0, at), 0, 0, severity, line.substr(colon + 2)};
    // A position is the two numbers at the end of what precedes.
    const size_t second = finding.path.rfind(':');
    const size_t first = second == std::string::npos ? second : finding.path.rfind(':', second - 1);
    const auto digits = [&](size_t from, size_t to) {
      return to > from && std::all_of(finding.path.begin() + from, finding.path.begin() + to,
                                      [](char c) { return c >= '0' && c <= '9'; });
    };
    if (first != std::string::npos && digits(first + 1, second) &&
        digits(second + 1, finding.path.size())) {
      finding.line = std::stoi(finding.path.substr(first + 1, second - first - 1));
      finding.column = std::stoi(finding.path.substr(second + 1));
      finding.path.resize(first);
    }
    return true;
  }
  return false;
}

// The findings of the line form, without its notes and its summary.
std::vector<LineFinding> lineFindings(const std::string& output) {
  std::vector<LineFinding> found;
  size_t start = 0;
  for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    LineFinding finding;
    if (readFinding(output.substr(start, end - start), finding)) found.push_back(finding);
  }
  return found;
}

std::set<std::string> listedWarnings() {
  TempDir dir;
  const ProcessResult listed = runCmdbuild(dir.path(), {"--list-warnings"});
  EXPECT_EQ(listed.exitStatus, 0);
  std::set<std::string> names;
  size_t start = 0;
  for (size_t end; (end = listed.stdoutBytes.find('\n', start)) != std::string::npos;
       start = end + 1) {
    names.insert(listed.stdoutBytes.substr(start, listed.stdoutBytes.find(' ', start) - start));
  }
  return names;
}

void writeAll(const TempDir& dir, const Files& files) {
  for (const auto& [path, bytes] : files) dir.write(path, bytes);
}

}  // namespace

TEST(CheckFormats, TheJsonDocumentHoldsTheFindingsOfTheLineForm) {
  const std::set<std::string> names = listedWarnings();
  EXPECT_GT(names.size(), 20u);
  for (const Files& files : libraries) {
    TempDir dir;
    writeAll(dir, files);
    const ProcessResult lines = runCmdbuild(dir.path(), {"--check"});
    const ProcessResult json = runCmdbuild(dir.path(), {"--check", "--format=json"});
    SCOPED_TRACE(lines.stderrBytes);
    EXPECT_EQ(json.exitStatus, lines.exitStatus);
    const std::optional<Json> document = parseJson(json.stderrBytes);
    ASSERT_TRUE(document) << json.stderrBytes;
    EXPECT_EQ((*document)["format"].text, "cmdbuild-check");
    EXPECT_EQ((*document)["version"].number, 1);
    const std::vector<LineFinding> expected = lineFindings(lines.stderrBytes);
    const std::vector<Json>& findings = (*document)["findings"].items;
    ASSERT_EQ(findings.size(), expected.size());
    int errors = 0, stops = 0;
    for (size_t i = 0; i < findings.size(); ++i) {
      const Json& finding = findings[i];
      const LineFinding& line = expected[i];
      EXPECT_EQ(finding["path"].text, line.path);
      EXPECT_EQ(finding["line"].number, line.line);
      EXPECT_EQ(finding["column"].number, line.column);
      EXPECT_EQ(finding["severity"].text, line.severity);
      EXPECT_NE(line.rest.find(finding["message"].text), std::string::npos) << line.rest;
      if (line.severity == "warning") {
        EXPECT_TRUE(names.count(finding["name"].text)) << finding["name"].text;
        EXPECT_NE(line.rest.find("[" + finding["name"].text + "]"), std::string::npos);
      } else {
        ++errors;
        EXPECT_EQ(finding["name"].type, Json::Type::null);
        EXPECT_EQ(finding["code"].type, Json::Type::number);
      }
      stops += finding["stopsBuild"].boolean;
    }
    EXPECT_EQ(stops, errors > 0 ? 1 : 0);
    EXPECT_EQ((*document)["errors"].number, errors);
    EXPECT_EQ((*document)["warnings"].number, static_cast<double>(findings.size()) - errors);
    EXPECT_TRUE((*document)["complete"].boolean);
  }
}

// The suggested fixes, applied to the sources, mend every finding they
// belong to, and the build of the mended library is the build of the
// library mended by hand.
TEST(CheckFormats, TheSuggestedFixesMendWhatTheyBelongTo) {
  TempDir dir;
  writeAll(dir, libraries[0]);
  const ProcessResult json = runCmdbuild(dir.path(), {"--check", "--format=json"});
  const std::optional<Json> document = parseJson(json.stderrBytes);
  ASSERT_TRUE(document) << json.stderrBytes;
  std::map<std::string, std::vector<const Json*>> fixes;  // by path
  std::set<std::string> fixedNames;
  for (const Json& finding : (*document)["findings"].items) {
    if (finding["suggestion"].type == Json::Type::null) continue;
    fixes[finding["path"].text].push_back(&finding);
    fixedNames.insert(finding["name"].text);
  }
  EXPECT_EQ(fixedNames, (std::set<std::string>{"byte-order-mark", "word-case", "space-before-comma",
                                               "end-asm-look-alike", "missing-end-asm"}));
  for (auto& [path, found] : fixes) {
    std::string bytes = dir.read(path);
    std::sort(found.begin(), found.end(), [](const Json* a, const Json* b) {
      return (*a)["suggestion"]["offset"].number > (*b)["suggestion"]["offset"].number;
    });
    for (const Json* finding : found) {
      const Json& suggestion = (*finding)["suggestion"];
      bytes.replace(static_cast<size_t>(suggestion["offset"].number),
                    static_cast<size_t>(suggestion["length"].number), suggestion["text"].text);
    }
    dir.write(path, bytes);
  }
  EXPECT_EQ(dir.read("LIB/A.TXT"),
            "COMMAND,F,x\r\nPARAMS,INTEGER,NULL\r\nNEEDS,G,NULL\r\nBEGIN_ASM\r\nEND_ASM\r\n"
            "END_ASM\r\nCOMMAND,G,x\r\nNEEDS,F,NULL\r\nPARAMS,INTEGER,NULL,NULL\r\n");
  EXPECT_EQ(
      dir.read("LIB/B.TXT"),
      "COMMAND,H,x\r\nBEGIN_ASM\r\nRET\r\nEND_ASM\r\nCOMMAND,I,y\r\nBEGIN_ASM\r\nEND_ASM\r\n");
  const ProcessResult again = runCmdbuild(dir.path(), {"--check", "--format=json"});
  const std::optional<Json> after = parseJson(again.stderrBytes);
  ASSERT_TRUE(after) << again.stderrBytes;
  for (const Json& finding : (*after)["findings"].items) {
    EXPECT_FALSE(fixedNames.count(finding["name"].text)) << finding["message"].text;
  }
}

// One rule for each warning name, with its help; every result names its
// rule; the log is valid against the published schema where python3's
// jsonschema and the schema are at hand.
TEST(CheckFormats, TheSarifLogIsValidSarif) {
  const std::set<std::string> names = listedWarnings();
  bool validated = true;
  for (const Files& files : libraries) {
    TempDir dir;
    writeAll(dir, files);
    const ProcessResult sarif = runCmdbuild(dir.path(), {"--check", "--format=sarif"});
    const std::optional<Json> log = parseJson(sarif.stderrBytes);
    ASSERT_TRUE(log) << sarif.stderrBytes;
    EXPECT_EQ((*log)["version"].text, "2.1.0");
    const Json& run = (*log)["runs"][0];
    EXPECT_TRUE(run["invocations"][0]["executionSuccessful"].boolean);
    std::set<std::string> rules;
    for (const Json& rule : run["tool"]["driver"]["rules"].items) {
      rules.insert(rule["id"].text);
      EXPECT_FALSE(rule["help"]["text"].text.empty());
    }
    for (const std::string& name : names) EXPECT_TRUE(rules.count(name)) << name;
    const std::vector<Json>& ruleList = run["tool"]["driver"]["rules"].items;
    for (const Json& result : run["results"].items) {
      const auto index = static_cast<size_t>(result["ruleIndex"].number);
      ASSERT_LT(index, ruleList.size());
      EXPECT_EQ(ruleList[index]["id"].text, result["ruleId"].text);
    }
    const std::optional<bool> valid = validSarif(sarif.stderrBytes);
    EXPECT_TRUE(valid.value_or(true)) << sarif.stderrBytes;
    validated = validated && valid.has_value();
  }
  if (!validated) GTEST_SKIP() << "no python3 jsonschema or no SARIF schema in ../shared";
}
