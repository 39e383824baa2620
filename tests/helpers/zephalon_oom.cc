// zephalon with an allocator that refuses the Nth allocation
// (ZEPHALON_FAIL_ALLOCATION=N), as a system out of memory would. With
// ZEPHALON_COUNT_ALLOCATIONS=FILE it writes how many allocations the run
// made to FILE, so a test can try every one of them.

#include <cstdio>
#include <cstdlib>
#include <new>

#include "control/driver.h"

namespace {

// Only the run's own allocations count, not those of the C++ runtime
// before main.
bool counting = false;
long allocations = 0;
long failingAllocation = -1;

void* allocate(std::size_t size) {
  if (counting && ++allocations == failingAllocation) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* memory = allocate(size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

int main(int argc, char** argv) {
  if (const char* failing = std::getenv("ZEPHALON_FAIL_ALLOCATION")) failingAllocation = std::atol(failing);
  counting = true;
  const int status = zephalon::realMain(zephalon::kZephalonFlavour, argc, argv);
  counting = false;
  if (const char* countFile = std::getenv("ZEPHALON_COUNT_ALLOCATIONS")) {
    if (FILE* out = std::fopen(countFile, "w")) {
      std::fprintf(out, "%ld\n", allocations);
      std::fclose(out);
    }
  }
  return status;
}
