#pragma once
// A map from handles to values for the lookups that readers and the database make once
// per object.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <type_traits>
#include <utility>
#include <vector>

// Values by handle, for lookups made once per object or entity (the database's objects,
// a reader's layers, linetypes and blocks): open addressing in one array of a power-of-two
// size, so that finding a handle costs a multiplication where a standard hash map
// divides. find() gives the handle's entry or end() (null); entries move when the map
// grows.
template <class V>
class DbHandleMap {
 public:
  using Entry = std::pair<uint64_t, V>;
  explicit DbHandleMap(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : m_slots(memory), m_used(memory) {}

  Entry* find(uint64_t h) { return const_cast<Entry*>(std::as_const(*this).find(h)); }
  const Entry* find(uint64_t h) const {
    if (m_slots.empty()) return nullptr;
    for (size_t at = slotOf(h);; at = (at + 1) & (m_slots.size() - 1)) {
      if (!m_used[at]) return nullptr;
      if (m_slots[at].first == h) return &m_slots[at];
    }
  }
  Entry* end() { return nullptr; }
  const Entry* end() const { return nullptr; }
  size_t size() const { return m_count; }
  // Calls f(handle, value) for every entry, in no particular order.
  template <class F>
  void forEach(F&& f) {
    for (size_t k = 0; k < m_slots.size(); ++k)
      if (m_used[k]) f(m_slots[k].first, m_slots[k].second);
  }
  // Adds the handle with `value` when it is not there yet; true when it was added.
  bool emplace(uint64_t h, V value) {
    if (find(h)) return false;
    insert(h, std::move(value));
    return true;
  }
  // The handle's value, added (empty) when it is not there yet.
  V& operator[](uint64_t h) {
    if (Entry* e = find(h)) return e->second;
    if constexpr (std::is_constructible_v<V, std::pmr::memory_resource*>)
      return insert(h, V(m_slots.get_allocator().resource()));
    else
      return insert(h, V{});
  }

 private:
  size_t slotOf(uint64_t h) const {
    return static_cast<size_t>((h * 0x9E3779B97F4A7C15ull) >> m_shift) & (m_slots.size() - 1);
  }
  V& insert(uint64_t h, V value) {
    if (2 * (m_count + 1) > m_slots.size()) grow();
    size_t at = slotOf(h);
    while (m_used[at]) at = (at + 1) & (m_slots.size() - 1);
    m_slots[at] = Entry(h, std::move(value));
    m_used[at] = 1;
    ++m_count;
    return m_slots[at].second;
  }
  void grow() {
    const size_t size = m_slots.empty() ? 64 : 2 * m_slots.size();
    std::pmr::vector<Entry> slots(size, m_slots.get_allocator());
    std::pmr::vector<uint8_t> used(size, 0, m_used.get_allocator());
    slots.swap(m_slots);
    used.swap(m_used);
    m_shift = 64 - static_cast<unsigned>(std::countr_zero(size));
    m_count = 0;
    for (size_t k = 0; k < slots.size(); ++k)
      if (used[k]) insert(slots[k].first, std::move(slots[k].second));
  }

  std::pmr::vector<Entry> m_slots;
  std::pmr::vector<uint8_t> m_used;
  size_t m_count = 0;
  unsigned m_shift = 64;
};
