// The order of the layers: base <- host <- textio <- builder, and dump on
// base and host beside builder; cmddump's entry point (cmddump/) sits on
// top of both. A file includes only files of its own folder or of a lower
// layer, and no files include each other round a cycle (a header and its
// .cpp count as one). The checks run over the source tree itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A module ("textio/reader") and the modules it includes.
using IncludeGraph = std::map<std::string, std::set<std::string>>;

// The folders a folder may include besides its own.
const std::map<std::string, std::set<std::string>> allowedBelow = {
    {"base", {}},
    {"host", {"base"}},
    {"textio", {"base", "host"}},
    {"builder", {"base", "host", "textio"}},
    {"dump", {"base", "host"}},
    {"cmddump", {"base", "host", "textio", "builder", "dump"}},
};

std::string folderOf(const std::string& module) { return module.substr(0, module.find('/')); }

std::string moduleOf(const std::string& path) { return path.substr(0, path.rfind('.')); }

// Each file below src/ ("textio/reader.h") and the files it includes.
std::map<std::string, std::set<std::string>> fileIncludes(const fs::path& src) {
  std::map<std::string, std::set<std::string>> includes;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".h" && extension != ".cpp") continue;
    std::set<std::string>& included = includes[fs::relative(entry.path(), src).generic_string()];
    std::ifstream in(entry.path());
    const std::string directive = "#include \"";
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(directive, 0) != 0) continue;
      const std::string target =
          line.substr(directive.size(), line.find('"', directive.size()) - directive.size());
      if (target.find('/') != std::string::npos) included.insert(target);  // else generated
    }
  }
  return includes;
}

// Every #include "folder/file" of the tool's files below src/, by module.
IncludeGraph graphOfTree(const fs::path& src) {
  IncludeGraph graph;
  for (const auto& [file, targets] : fileIncludes(src)) {
    const std::string module = moduleOf(file);
    std::set<std::string>& included = graph[module];
    for (const std::string& target : targets) {
      if (moduleOf(target) != module) included.insert(moduleOf(target));
    }
  }
  return graph;
}

// "a -> b" for every include that goes to a folder above or beside a's.
std::vector<std::string> layerBreaches(const IncludeGraph& graph) {
  std::vector<std::string> breaches;
  for (const auto& [module, included] : graph) {
    const std::string folder = folderOf(module);
    const auto allowed = allowedBelow.find(folder);
    for (const std::string& target : included) {
      const std::string targetFolder = folderOf(target);
      if (targetFolder == folder) continue;
      if (allowed == allowedBelow.end() || allowed->second.count(targetFolder) == 0) {
        breaches.push_back(module + " -> " + target);
      }
    }
  }
  return breaches;
}

// Each cycle found, as "a -> b -> a".
std::vector<std::string> includeCycles(const IncludeGraph& graph) {
  std::vector<std::string> cycles;
  std::map<std::string, int> state;  // 1: on the path, 2: done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& module) {
    state[module] = 1;
    path.push_back(module);
    const auto found = graph.find(module);
    if (found != graph.end()) {
      for (const std::string& next : found->second) {
        if (state[next] == 1) {
          std::string cycle;
          for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) {
            cycle += *at + " -> ";
          }
          cycles.push_back(cycle + next);
        } else if (state[next] == 0) {
          visit(next);
        }
      }
    }
    path.pop_back();
    state[module] = 2;
  };
  for (const auto& [module, included] : graph) {
    if (state[module] == 0) visit(module);
  }
  return cycles;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

TEST(Layers, TheChecksFindBreachesAndCycles) {
  const IncludeGraph graph = {
      {"base/a", {"host/b"}},      // upward
      {"dump/d", {"builder/p"}},   // sideways
      {"textio/x", {"textio/y"}},  // a cycle of three
      {"textio/y", {"textio/z"}},
      {"textio/z", {"textio/x", "base/a"}},
      {"builder/p", {"textio/x", "host/b"}},
  };
  EXPECT_EQ(layerBreaches(graph),
            (std::vector<std::string>{"base/a -> host/b", "dump/d -> builder/p"}));
  EXPECT_EQ(includeCycles(graph),
            (std::vector<std::string>{"textio/x -> textio/y -> textio/z -> textio/x"}));
}

TEST(Layers, NoFileIncludesAHigherLayer) {
  const IncludeGraph graph = graphOfTree(fs::path(CMDBUILD_SOURCE_DIR) / "src");
  ASSERT_GT(graph.size(), 20u);
  for (const auto& [folder, below] : allowedBelow) {
    EXPECT_TRUE(std::any_of(graph.begin(), graph.end(), [&](const auto& node) {
      return folderOf(node.first) == folder;
    })) << folder;
  }
  for (const auto& [module, included] : graph) {
    EXPECT_EQ(allowedBelow.count(folderOf(module)), 1u) << module << " is in no layer";
  }
  EXPECT_EQ(joined(layerBreaches(graph)), "");
}

TEST(Layers, NoFilesIncludeEachOtherRoundACycle) {
  EXPECT_EQ(joined(includeCycles(graphOfTree(fs::path(CMDBUILD_SOURCE_DIR) / "src"))), "");
}

namespace {

// The translation units (the .cpp files) that see a header, through any
// chain of includes.
std::set<std::string> unitsSeeing(const std::map<std::string, std::set<std::string>>& includes,
                                  const std::string& header) {
  std::set<std::string> units;
  for (const auto& [file, direct] : includes) {
    if (file.size() < 4 || file.compare(file.size() - 4, 4, ".cpp") != 0) continue;
    std::set<std::string> seen;
    std::vector<std::string> pending(direct.begin(), direct.end());
    while (!pending.empty()) {
      const std::string next = pending.back();
      pending.pop_back();
      if (!seen.insert(next).second) continue;
      if (const auto found = includes.find(next); found != includes.end()) {
        pending.insert(pending.end(), found->second.begin(), found->second.end());
      }
    }
    if (seen.count(header) != 0) units.insert(file);
  }
  return units;
}

}  // namespace

// The headers that belong to one part: the inline requests to the real
// host's file system and the reader; the wide search, whose header brings
// the processor's vector intrinsics, and the window internals to the
// reader's own files. A pass that reads sees only the reader's operations.
TEST(Layers, PrivateHeadersStayWithTheirPart) {
  const auto includes = fileIncludes(fs::path(CMDBUILD_SOURCE_DIR) / "src");
  ASSERT_GT(includes.size(), 40u);
  const std::set<std::string> reader = {"textio/plain_fields.cpp", "textio/reader.cpp"};
  std::set<std::string> readerAndWriter = reader;
  readerAndWriter.insert("textio/writer.cpp");
  std::set<std::string> requests = readerAndWriter;
  requests.insert("host/posix_file_system.cpp");
  const std::map<std::string, std::set<std::string>> seenBy = {
      {"host/posix_requests.h", requests}, {"textio/file_requests.h", readerAndWriter},
      {"textio/byte_scan.h", reader},      {"textio/reader_window.h", reader},
      {"textio/plain_fields.h", reader},
  };
  for (const auto& [header, units] : seenBy) {
    ASSERT_EQ(includes.count(header), 1u) << header;
    EXPECT_EQ(unitsSeeing(includes, header), units) << header;
  }
  // The inline reads' definitions come only with reader.h, after its
  // declarations.
  std::set<std::string> includingInline;
  for (const auto& [file, direct] : includes) {
    if (direct.count("textio/reader_inline.h") != 0) includingInline.insert(file);
  }
  EXPECT_EQ(includingInline, std::set<std::string>{"textio/reader.h"});
}
