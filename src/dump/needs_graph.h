// The needs of a database as a graph: one node per entry, and one of its
// own for each need that names no entry (0, or a number without an entry,
// or any number when the count at the head differs from the entries). It
// answers what a command needs and what needs it, directly or through
// other commands, and is drawn for Graphviz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dump/outline.h"

namespace dump {

class NeedsGraph {
 public:
  // The outline must hold the needs.
  explicit NeedsGraph(const Outline& outline);

  // The node that NAME names: the first entry whose raw bytes or whose
  // glyphs (as cmddump shows them) are NAME; "#N" names entry N, or the
  // node of its own of a need N that has no entry.
  std::optional<size_t> find(std::string_view name) const;

  // The nodes that a node needs (or that need it), each once: directly in
  // the order of the needs (or of the entries); with `transitive`, the whole
  // closure in an order in which every command stands after all that it
  // needs, those on a cycle in the order of their entries. Each cycle met
  // is added to `cycles` as its nodes in entry order.
  std::vector<size_t> needsOf(size_t node, bool transitive,
                              std::vector<std::vector<size_t>>& cycles) const;
  std::vector<size_t> neededBy(size_t node, bool transitive,
                               std::vector<std::vector<size_t>>& cycles) const;

  // A node as cmddump shows it: the glyphs of an entry's name ("#N" for an
  // empty one), "#N" for a need without an entry.
  std::string shown(size_t node) const;

  // The graph in the dot language of Graphviz.
  void writeDot(std::ostream& out) const;

 private:
  using Adjacency = std::vector<std::vector<size_t>>;
  std::vector<size_t> closure(const Adjacency& edges, size_t start, bool dependentsFirst,
                              std::vector<std::vector<size_t>>& cycles) const;
  bool isEntry(size_t node) const { return node < entryCount_; }

  const Outline& outline_;
  size_t entryCount_ = 0;
  std::vector<int16_t> loneNumbers_;  // the need numbers of the nodes behind the entries
  std::unordered_map<int16_t, size_t> loneNodes_;  // a need number -> its node
  Adjacency needs_;                                // node -> the nodes it needs, in need order
  Adjacency neededBy_;  // node -> the entries that need it, in entry order
};

}  // namespace dump
