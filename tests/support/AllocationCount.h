#pragma once
// Counts the allocations of the code run while a TAllocationCount lives.
// AllocationCount.cpp replaces the global operator new and the C library's
// allocation functions (where Qt's strings take their memory); a test that
// uses it has that file among its own sources, so that no other test runs
// with the replacements.

namespace tavrel::test {

class TAllocationCount {
  public:
    TAllocationCount();
    ~TAllocationCount();
    TAllocationCount(const TAllocationCount&) = delete;
    TAllocationCount& operator=(const TAllocationCount&) = delete;
    long Count() const;
};

}  // namespace tavrel::test
