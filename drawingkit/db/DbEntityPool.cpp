// Memory of entities: blocks of 2 MiB, mapped and pre-faulted at once, handed out in
// order. A block is returned to the system when its last entity is freed. Page faults
// one page at a time cost more than the rest of a DXF load on some machines; mapping
// whole blocks avoids them.
//
// Under AddressSanitizer every entity is an ordinary heap allocation, so that use after
// free and overruns stay visible.
#include <sys/mman.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <new>

#include "drawingkit/db/DbEntities.h"

#if defined(__SANITIZE_ADDRESS__)
#define CAD2TIFF_ENTITY_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CAD2TIFF_ENTITY_POOL 0
#endif
#endif
#ifndef CAD2TIFF_ENTITY_POOL
#define CAD2TIFF_ENTITY_POOL 1
#endif

namespace {

constexpr std::size_t kBlockSize = std::size_t(2) << 20;
constexpr std::size_t kLargest = 2048;  // bigger entities use the heap
constexpr std::size_t kAlign = 16;

struct Block {
  char* base;
  std::size_t used;
  std::size_t live;
};

struct Pool {
  std::mutex mutex;
  std::map<std::uintptr_t, Block> blocks;  // by base address
  Block* current = nullptr;
  std::size_t mapped = 0;
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: entities may outlive static objects
  return *p;
}

}  // namespace

void* DbEntity::operator new(std::size_t size) {
  if (!CAD2TIFF_ENTITY_POOL || size > kLargest) return ::operator new(size);
  size = (size + kAlign - 1) & ~(kAlign - 1);
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (!p.current || p.current->used + size > kBlockSize) {
    void* mem = ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mem == MAP_FAILED) throw std::bad_alloc();
    if (p.current && p.current->live == 0) {
      ::munmap(p.current->base, kBlockSize);
      p.mapped -= kBlockSize;
      p.blocks.erase(reinterpret_cast<std::uintptr_t>(p.current->base));
    }
    auto it =
        p.blocks
            .emplace(reinterpret_cast<std::uintptr_t>(mem), Block{static_cast<char*>(mem), 0, 0})
            .first;
    p.current = &it->second;
    p.mapped += kBlockSize;
  }
  void* out = p.current->base + p.current->used;
  p.current->used += size;
  p.current->live++;
  return out;
}

void DbEntity::operator delete(void* ptr, std::size_t size) noexcept {
  if (!ptr) return;
  if (!CAD2TIFF_ENTITY_POOL || size > kLargest) {
    ::operator delete(ptr);
    return;
  }
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  // Most entities die with their drawing, in the block still being filled: no search.
  Block* current = p.current;
  if (current &&
      reinterpret_cast<std::uintptr_t>(ptr) - reinterpret_cast<std::uintptr_t>(current->base) <
          kBlockSize) {
    if (--current->live == 0) current->used = 0;  // start the block over
    return;
  }
  auto it = p.blocks.upper_bound(reinterpret_cast<std::uintptr_t>(ptr));
  if (it == p.blocks.begin()) return;  // not from a block: cannot happen
  --it;
  Block& b = it->second;
  if (--b.live > 0) return;
  if (&b == p.current) {
    b.used = 0;  // start the block over
    return;
  }
  ::munmap(b.base, kBlockSize);
  p.mapped -= kBlockSize;
  p.blocks.erase(it);
}

std::size_t dbEntityPoolBytes() {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.mapped;
}
