// The bottom of a run's state, and the one place that knows which run is
// going on.
//
// A run's state has one owner: an object made at the start-up check and
// destroyed at the end of the run. Each layer adds its own part by deriving
// from the part below (base: the live strings; textio: the files, the
// console and the paths; builder: the pass tables and the parser), so that a
// layer sees only its part and those below. Making the object starts the
// run; destroying it ends the run, and nothing of the run remains.
#pragma once

namespace base {

class RunBase {
 public:
  // Starts the run: from now on it is the active run. A run made while
  // another is active stands in for it until it ends.
  RunBase();
  virtual ~RunBase();
  RunBase(const RunBase&) = delete;
  RunBase& operator=(const RunBase&) = delete;

  // The non-empty strings made during the run and alive now.
  int liveStrings() const { return liveStrings_; }

  // Set by the creator to learn how many strings made during the run were
  // still alive when it ended (0 unless one outlives its run).
  void reportStringsLeftTo(int* left) { stringsLeft_ = left; }

 private:
  friend class ByteString;
  int liveStrings_ = 0;
  int* stringsLeft_ = nullptr;
  RunBase* previous_;
};

namespace detail {
// Which run's state the operations work on: the one mutable variable of the
// tool outside the signal handlers. Set only by RunBase.
extern RunBase* activeRun;
}  // namespace detail

// The active run; nullptr before the first and after the last. Read inline:
// every string made asks.
inline RunBase* activeRunBase() { return detail::activeRun; }

}  // namespace base
