/*
 * Keeps nested runs as a chain: each remembers the one it replaced and restores it.
 */
#include "base/run_base.h"

namespace base {

RunBase* detail::activeRun = nullptr;

RunBase::RunBase() : previous_(detail::activeRun) { detail::activeRun = this; }

RunBase::~RunBase() {
  if (stringsLeft_ != nullptr) *stringsLeft_ = liveStrings_;
  detail::activeRun = previous_;
}

}  // namespace base
