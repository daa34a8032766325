/*
 * Turns the flat need lists of an outline into two adjacency lists, one for each direction, and
 * answers queries from them. A node is a plain index: the entries from 0, then a node for each
 * distinct need number that has no entry. The constructor does all the building; the other methods
 * only read. Direct queries take one list, transitive ones hand the list of their direction to
 * closure. The outline is kept by reference and must outlive the graph.
 */
#include "dump/needs_graph.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "dump/report.h"

namespace dump {

namespace {

void addOnce(std::vector<size_t>& nodes, size_t node) {
  if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
}

// A string of the dot language: the quote and the backslash escaped.
std::string dotString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

NeedsGraph::NeedsGraph(const Outline& outline)
    : outline_(outline), entryCount_(outline.entryCount), needs_(outline.entryCount) {
  // When the head count and the entries disagree, a number tells no position, so even a need of 1
  // gets a node of its own.
  const bool byNumber = outline.countMatchesEntries();
  const auto nodeOfNeed = [&](int16_t number) {
    if (byNumber && number >= 1 && static_cast<size_t>(number) <= entryCount_) {
      return static_cast<size_t>(number) - 1;
    }
    // The emplace changes nothing for a number seen before. With 5 entries, needs 0, 9, 0 give
    // nodes 5, 6, 5.
    const auto [lone, added] = loneNodes_.emplace(number, entryCount_ + loneNumbers_.size());
    if (added) {
      loneNumbers_.push_back(number);
      // Keeps needs_ as long as the number of nodes, with an empty list here; it may move the
      // lists, so no reference into needs_ may be held across the call.
      needs_.emplace_back();
    }
    return lone->second;
  };
  size_t start = 0;
  for (size_t entry = 0; entry < entryCount_; ++entry) {
    const size_t end = outline.needEnds[entry];
    for (size_t k = start; k < end; ++k) {
      const size_t node = nodeOfNeed(outline.needs[k]);  // may add a node: taken first
      needs_[entry].push_back(node);
    }
    start = end;
  }
  // Sized only now, when all nodes without an entry are known.
  neededBy_.resize(needs_.size());
  for (size_t entry = 0; entry < entryCount_; ++entry) {
    for (const size_t needed : needs_[entry]) {
      // Entries come in rising order, so an entry that repeats a need can only be the last one in
      // the list; looking at the back is enough to keep each once.
      if (neededBy_[needed].empty() || neededBy_[needed].back() != entry) {
        neededBy_[needed].push_back(entry);
      }
    }
  }
}

std::optional<size_t> NeedsGraph::find(std::string_view name) const {
  // Names go before numbers: an entry whose name is "#3" is found by "#3" even if it is not the
  // third.
  for (size_t entry = 0; entry < entryCount_; ++entry) {
    const std::string_view raw = outline_.names[entry];
    if (raw == name || glyphText(raw) == name) return entry;
  }
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  int number = 0;
  const char* end = name.data() + name.size();
  const auto parsed = std::from_chars(name.data() + 1, end, number);
  // The whole rest must be a number: "#12x" fails, while "#-4" passes and can name a negative
  // need.
  if (parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
  if (number >= 1 && static_cast<size_t>(number) <= entryCount_) {
    return static_cast<size_t>(number) - 1;
  }
  // Without this check the cast would wrap, and 65537 would look up need 1.
  if (number < INT16_MIN || number > INT16_MAX) return std::nullopt;
  const auto lone = loneNodes_.find(static_cast<int16_t>(number));
  if (lone == loneNodes_.end()) return std::nullopt;
  return lone->second;
}

std::string NeedsGraph::shown(size_t node) const {
  if (!isEntry(node)) return "#" + std::to_string(loneNumbers_[node - entryCount_]);
  const std::string_view name = outline_.names[node];
  return name.empty() ? "#" + std::to_string(node + 1) : glyphText(name);
}

std::vector<size_t> NeedsGraph::needsOf(size_t node, bool transitive,
                                        std::vector<std::vector<size_t>>& cycles) const {
  if (transitive) return closure(needs_, node, false, cycles);
  std::vector<size_t> direct;
  for (const size_t needed : needs_[node]) addOnce(direct, needed);
  return direct;
}

std::vector<size_t> NeedsGraph::neededBy(size_t node, bool transitive,
                                         std::vector<std::vector<size_t>>& cycles) const {
  if (transitive) return closure(neededBy_, node, true, cycles);
  return neededBy_[node];
}

// The strongly connected parts of what `start` reaches, found by Tarjan's
// walk without recursion: each part comes out after every part it reaches,
// so along the edges of needs a command comes after all that it needs; for
// the edges of "needed by" the order of the parts is turned round.
std::vector<size_t> NeedsGraph::closure(const Adjacency& edges, size_t start, bool dependentsFirst,
                                        std::vector<std::vector<size_t>>& cycles) const {
  constexpr size_t unvisited = std::numeric_limits<size_t>::max();
  std::vector<size_t> index(edges.size(), unvisited);
  std::vector<size_t> low(edges.size(), 0);
  std::vector<bool> onStack(edges.size(), false);
  std::vector<size_t> stack;
  std::vector<std::pair<size_t, size_t>> walk;  // a node and its next edge
  std::vector<std::vector<size_t>> parts;
  size_t counter = 0;
  const auto enter = [&](size_t node) {
    index[node] = low[node] = counter++;
    stack.push_back(node);
    onStack[node] = true;
    walk.emplace_back(node, 0);
  };
  enter(start);
  while (!walk.empty()) {
    const size_t node = walk.back().first;
    const size_t edge = walk.back().second;
    if (edge < edges[node].size()) {
      // Advanced before enter, which may move the elements of walk.
      ++walk.back().second;
      const size_t next = edges[node][edge];
      if (index[next] == unvisited) {
        enter(next);
      } else if (onStack[next]) {
        // Only a node still on the stack can share a part with this one; one already taken off
        // belongs to a finished part.
        low[node] = std::min(low[node], index[next]);
      }
      continue;
    }
    walk.pop_back();
    // Hands the result of a finished node to the one it was entered from, as the return of a
    // recursive call would.
    if (!walk.empty()) low[walk.back().first] = std::min(low[walk.back().first], low[node]);
    // A node that reaches nothing earlier on the stack is the first of its part, and the part is
    // all that lies above it there.
    if (low[node] != index[node]) continue;
    std::vector<size_t> part;
    size_t member = 0;
    do {
      member = stack.back();
      stack.pop_back();
      onStack[member] = false;
      part.push_back(member);
    } while (member != node);
    std::sort(part.begin(), part.end());
    // A part of one node is a cycle only when the node has an edge to itself.
    const bool selfLoop =
        std::find(edges[node].begin(), edges[node].end(), node) != edges[node].end();
    if (part.size() > 1 || selfLoop) cycles.push_back(part);
    parts.push_back(std::move(part));
  }
  if (dependentsFirst) std::reverse(parts.begin(), parts.end());
  std::vector<size_t> ordered;
  for (const std::vector<size_t>& part : parts) {
    for (const size_t member : part) {
      // The start is left out of the answer but stays in a reported cycle. If 1 needs 2 and 2
      // needs 3, the parts are {3}, {2}, {1} and the needs of 1 come out as 3, 2.
      if (member != start) ordered.push_back(member);
    }
  }
  return ordered;
}

void NeedsGraph::writeDot(std::ostream& out) const {
  const auto id = [&](size_t node) {
    return isEntry(node) ? "e" + std::to_string(node + 1)
                         : "n" + std::to_string(node - entryCount_ + 1);
  };
  out << "digraph needs {\n  node [shape=box];\n";
  for (size_t node = 0; node < needs_.size(); ++node) {
    const std::string_view name = isEntry(node) ? outline_.names[node] : std::string_view();
    out << "  " << id(node)
        << " [label=" << dotString(isEntry(node) ? glyphText(name) : shown(node))
        << (isEntry(node) ? "]" : ", style=dashed]") << ";\n";
  }
  // Nodes without an entry have no needs, so the entries hold all the edges.
  for (size_t entry = 0; entry < entryCount_; ++entry) {
    for (const size_t needed : needs_[entry]) {
      out << "  " << id(entry) << " -> " << id(needed) << (isEntry(needed) ? "" : " [style=dashed]")
          << ";\n";
    }
  }
  out << "}\n";
}

}  // namespace dump
