// Allocation for the commands without the C++ runtime's exception support.
//
// The commands are built without exceptions, so an allocation that fails,
// or a container asked for more than it can hold, has no one to throw to:
// the process ends, as it would with an exception nobody catches. The
// runtime's own versions of these functions would link in its exception
// machinery, which keeps per-thread state and so makes the command load
// the dynamic loader's thread-local storage support beside the C library.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

// The names below are the runtime's own, defined here in its place.
// NOLINTBEGIN
namespace {

[[noreturn]] void outOfMemory() { std::abort(); }

void* allocate(std::size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) {
    outOfMemory();
  }
  return memory;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms give a null pointer, as the caller asked.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

// Aligned allocation (an image stream's blocks are on cache lines), from
// the C library's aligned_alloc, whose size must be a multiple of the
// alignment. Windows builds link the whole runtime in statically, and its
// C library has no aligned_alloc: the runtime's own serve there.
#if !defined(_WIN32)
namespace {

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  const std::size_t rounded = (size == 0 ? align : size + align - 1) / align * align;
  if (rounded < size) {
    outOfMemory();
  }
  void* memory = std::aligned_alloc(align, rounded);
  if (memory == nullptr) {
    outOfMemory();
  }
  return memory;
}

}  // namespace

void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocateAligned(size, alignment);
}
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }

#endif

namespace std {

void __throw_bad_alloc() { outOfMemory(); }
void __throw_bad_array_new_length() { outOfMemory(); }
void __throw_length_error(const char*) { outOfMemory(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }

}  // namespace std

// The string's members made here, without exceptions, in place of the
// runtime's instantiation, which catches and rethrows: its catching keeps
// per-thread state. (Function-local statics are built without the
// runtime's guards, which would throw; see D88cutRuntime.cmake.)
template class std::basic_string<char>;
// NOLINTEND
