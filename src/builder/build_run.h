// The run as the builder sees it: the text I/O's part of the run's state,
// and the builder's own: the pass tables and the parser's state. The driver
// obtains it in one request at the start-up check.
#pragma once

#include "builder/name_tables.h"
#include "builder/parser_state.h"
#include "host/host.h"
#include "textio/run.h"

namespace builder {

class BuildRun final : public textio::Run {
 public:
  explicit BuildRun(const host::Host& host) : textio::Run(host) {}

  NameTables tables;
  Keywords keywords;
  ParserState parser;
};

// The active run, which the driver (or a test) made as a BuildRun.
inline BuildRun& buildRun() { return static_cast<BuildRun&>(textio::run()); }

}  // namespace builder
