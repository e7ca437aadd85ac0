// Tables of a start-up library that are filled from its text only when a
// command first needs them. The file is read, and its opening reported, at
// start-up as every other; reading its numbers is most of what it costs, and
// most runs never use its tables.
#pragma once

#include <functional>
#include <utility>

class DeferredTables {
 public:
  // The work that fills the tables from the text read.
  void defer(std::function<void()> fill) { fill_ = std::move(fill); }
  // Fills the tables when that is still to be done. Const: to the code that
  // reads them the tables are there from the start.
  void ready() const {
    if (!fill_) return;
    const std::function<void()> fill = std::move(fill_);
    fill_ = nullptr;
    fill();
  }
  // Drops the fill still to be done: the tables are being filled anew.
  void drop() { fill_ = nullptr; }

 private:
  mutable std::function<void()> fill_;
};

// A record of a start-up library whose tables are filled when first asked
// for: every reader takes it through operator(), which fills it first, so
// that no reader can see it unfilled. The start-up reader writes what it
// takes at once, and the fill itself, through unfilled().
template <class Record>
class DeferredRecord {
 public:
  const Record& operator()() const {
    fill_.ready();
    return record_;
  }
  Record& operator()() {
    fill_.ready();
    return record_;
  }
  Record& unfilled() { return record_; }
  void defer(std::function<void()> fill) { fill_.defer(std::move(fill)); }

 private:
  Record record_;
  DeferredTables fill_;
};
