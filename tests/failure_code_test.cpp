// The failure codes: systemFailureCode, one case for each code the table can
// give and the code of an errno it does not name; the table of meanings, and
// --help and the manual page listing exactly that table.
#include "base/failure_code.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builder/command_line.h"
#include "host/system_failure.h"

namespace {

TEST(SystemFailureCode, EachOutcomeOfTheTable) {
  const struct {
    int error;
    int code;
  } cases[] = {
      {ENOENT, 53},    {ENOTDIR, 76},     {EACCES, 75}, {ENAMETOOLONG, 64}, {EROFS, 70},
      {ENOSPC, 61},    {EMFILE, 67},      {ENOMEM, 7},  {EIO, 57},          {ENXIO, 68},
      {ENOMEDIUM, 71}, {EMEDIUMTYPE, 72}, {EINVAL, 51}, {EXDEV, 74},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::systemFailureCode(c.error), c.code) << std::strerror(c.error);
  }
}

TEST(SystemFailureCode, AnErrorTheTableDoesNotNameIsAccessRefused) {
  for (int error : {ECONNRESET, EOVERFLOW, ENOTEMPTY, 0, 9999}) {
    EXPECT_EQ(host::systemFailureCode(error), 75) << error;
  }
}

bool inTable(int code) {
  for (const base::FailureCodeText& entry : base::failureCodeTable()) {
    if (entry.code == code) return true;
  }
  return false;
}

TEST(FailureCodeTable, ListsEveryCodeOnceInOrderWithItsMeaning) {
  int previous = 0;
  for (const base::FailureCodeText& entry : base::failureCodeTable()) {
    EXPECT_GT(entry.code, previous);
    previous = entry.code;
    EXPECT_FALSE(entry.meaning.empty()) << int{entry.code};
    EXPECT_EQ(entry.meaning.back() == '.', false) << int{entry.code};
  }
  // Whatever the system answers, the code it becomes is one the help explains.
  for (int error = 0; error < 256; ++error) {
    EXPECT_TRUE(inTable(host::systemFailureCode(error))) << std::strerror(error);
  }
}

TEST(FailureCodeTable, FoundTextIsTheTablesOrTheRunStopped) {
  EXPECT_EQ(base::foundText(base::codePastEnd), "the text ends inside a definition");
  EXPECT_EQ(base::foundText(base::codeDiskFull),
            "the system took fewer bytes than were written (disk full?)");
  // A code only the system gives has no text of the tool's: its failure line
  // gives the system's reason, and without one says no more than this.
  EXPECT_EQ(base::foundText(base::codeDeviceFailure), "the run stopped");
  EXPECT_EQ(base::foundText(base::FailureCode{241}), "the run stopped");
}

struct Listed {
  int code;
  std::string meaning;
};

bool operator==(const Listed& a, const Listed& b) {
  return a.code == b.code && a.meaning == b.meaning;
}

void PrintTo(const Listed& listed, std::ostream* os) {
  *os << listed.code << " \"" << listed.meaning << "\"";
}

// The table as --help and the manual page should show it: the manual's
// meanings start with a capital letter and end with a full stop.
std::vector<Listed> tableListing(bool asSentences) {
  std::vector<Listed> listed;
  for (const base::FailureCodeText& entry : base::failureCodeTable()) {
    std::string meaning(entry.meaning);
    if (asSentences) {
      meaning[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(meaning[0])));
      meaning += ".";
    }
    listed.push_back({entry.code, meaning});
  }
  return listed;
}

// The codes of --help's "Failure codes" list, each meaning's wrapped lines
// joined again.
std::vector<Listed> helpListing(const std::string& help, size_t& longestLine) {
  std::vector<Listed> listed;
  std::istringstream lines(help.substr(help.find("\nFailure codes")));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  longestLine = 0;
  for (; std::getline(lines, line);) {
    longestLine = std::max(longestLine, line.size());
    if (line.rfind("       ", 0) == 0) {
      listed.back().meaning += " " + line.substr(7);
    } else {
      listed.push_back({std::stoi(line.substr(2, 3)), line.substr(7)});
    }
  }
  return listed;
}

// The entries of the manual page's "Failure codes" section: .TP, .B N, then
// the text lines of the meaning up to the next macro.
std::vector<Listed> manualListing(const std::string& page) {
  std::vector<Listed> listed;
  std::istringstream lines(page.substr(page.find(".SS Failure codes")));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && line.rfind(".SH", 0) != 0) {
    if (line.rfind(".B ", 0) == 0) {
      listed.push_back({std::stoi(line.substr(3)), ""});
    } else if (line[0] != '.' && !listed.empty()) {
      std::string& meaning = listed.back().meaning;
      for (size_t at = 0; (at = line.find("\\-", at)) != std::string::npos;) line.erase(at, 1);
      meaning += (meaning.empty() ? "" : " ") + line;
    }
  }
  return listed;
}

TEST(FailureCodeTable, HelpListsTheTableInLinesOfAtMost71Columns) {
  size_t longest = 0;
  EXPECT_EQ(helpListing(builder::helpText(), longest), tableListing(false));
  EXPECT_LE(longest, 71u);
  EXPECT_GT(longest, 60u) << "meanings are wrapped, not cut into words";
}

TEST(FailureCodeTable, ManualPageListsTheTable) {
  std::ifstream file(std::string(CMDBUILD_SOURCE_DIR) + "/man/cmdbuild.1");
  ASSERT_TRUE(file) << "man/cmdbuild.1";
  std::stringstream page;
  page << file.rdbuf();
  EXPECT_EQ(manualListing(page.str()), tableListing(true));
}

}  // namespace
