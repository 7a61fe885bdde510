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
