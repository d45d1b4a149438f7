// The heap a benchmark program holds, counted through its operator new and delete, so that a
// case can report the peak its work reached. Include it in one source file of a program only:
// it replaces the global allocation functions.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace bench {

inline std::atomic<size_t> g_heap_live{0};
inline std::atomic<size_t> g_heap_peak{0};

// The heap of now, from which the next peak counts.
inline size_t StartHeapPeak() {
  const size_t base = g_heap_live.load();
  g_heap_peak.store(base);
  return base;
}
// How far the heap rose above base since StartHeapPeak.
inline size_t HeapPeakSince(size_t base) { return g_heap_peak.load() - base; }

inline void* CountedAllocate(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const size_t now = g_heap_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  size_t peak = g_heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

inline void CountedRelease(void* p) noexcept {
  if (p == nullptr) return;
  g_heap_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace bench

void* operator new(size_t n) { return bench::CountedAllocate(n); }
void* operator new[](size_t n) { return bench::CountedAllocate(n); }
void operator delete(void* p) noexcept { bench::CountedRelease(p); }
void operator delete[](void* p) noexcept { bench::CountedRelease(p); }
void operator delete(void* p, size_t) noexcept { bench::CountedRelease(p); }
void operator delete[](void* p, size_t) noexcept { bench::CountedRelease(p); }
