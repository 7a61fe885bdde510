// Allocation for the commands without the C++ runtime's exception support.
//
// The commands are built without exceptions, so an allocation that fails,
// or a container asked for more than it can hold, has no one to throw to:
// the process ends, as it would with an exception nobody catches. The
// runtime's own versions of these functions would link in its exception
// machinery, which keeps per-thread state and so makes the command load
// the dynamic loader's thread-local storage support beside the C library.
#include <cstddef>
#include <cstdint>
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
// C library has no aligned_alloc: the runtime's own serve there, as its
// catching does.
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

// The runtime's strings are built with exceptions: their code names the
// runtime's catching, which keeps per-thread state. Nothing is ever thrown
// here (every throw above ends the process), so no catch is ever entered.
// Their unwind tables name the runtime's personality routine, which no
// unwinding ever calls here.
extern "C" {
void* __cxa_begin_catch(void*) noexcept { std::abort(); }
void __cxa_end_catch() { std::abort(); }
void __cxa_rethrow() { std::abort(); }
int __gxx_personality_v0(int, int, unsigned long long, void*, void*) { std::abort(); }
}
#endif

namespace std {

void __throw_bad_alloc() { outOfMemory(); }
void __throw_bad_array_new_length() { outOfMemory(); }
void __throw_length_error(const char*) { outOfMemory(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }

}  // namespace std

// Function-local statics, guarded as a single-threaded command needs: the
// runtime's guard would throw on a recursive initialization, and so link
// its exception machinery.
extern "C" int __cxa_guard_acquire(std::uint64_t* guard) {
  return *reinterpret_cast<unsigned char*>(guard) == 0 ? 1 : 0;
}
extern "C" void __cxa_guard_release(std::uint64_t* guard) {
  *reinterpret_cast<unsigned char*>(guard) = 1;
}
extern "C" void __cxa_guard_abort(std::uint64_t*) {}

// The string's members made here, without exceptions, in place of the
// runtime's instantiation, which catches and rethrows.
template class std::basic_string<char>;
// NOLINTEND
