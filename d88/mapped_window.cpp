#include "d88/mapped_window.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define D88_MAPS_FILES 1
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#endif

namespace d88 {

#if defined(D88_MAPS_FILES) && defined(MADV_POPULATE_READ)

namespace {

// The windows mapped now, for the SIGBUS handler: a null base is a free
// slot. A stream keeps two blocks, and a run opens one stream at a time.
constexpr int kSlotCount = 8;
struct Slot {
  std::atomic<void*> base{nullptr};
  std::atomic<size_t> length{0};
  std::atomic<bool> faulted{false};
};
Slot theSlots[kSlotCount];
std::atomic<bool> theHandlerInstalled{false};
struct sigaction thePrevious {};            // the handler of SIGBUS before this one
bool (*theJudge)(int64_t start) = nullptr;  // see MappedWindow::judgeWindowsBy

int64_t nowNanoseconds() {
  struct timespec now {};
  (void)::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

static_assert(std::atomic<void*>::is_always_lock_free, "read in a signal handler");
static_assert(std::atomic<size_t>::is_always_lock_free, "read in a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

void onBusError(int signal, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code > 0) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& slot : theSlots) {
      void* const base = slot.base.load();
      const size_t length = slot.length.load();
      if (base != nullptr && at - reinterpret_cast<uintptr_t>(base) < length) {
        // Zeros in place of the window: the read that faulted goes on over
        // them, and the fault is noted for the stream to fail.
        void* zeros =
            ::mmap(base, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
          slot.faulted.store(true);
          return;
        }
        break;
      }
    }
  }
  // Not a window's: handled as it would have been without this handler, the
  // faulting access made again, a signal sent by another process raised again.
  (void)::sigaction(SIGBUS, &thePrevious, nullptr);
  if (info == nullptr || info->si_code <= 0) {
    (void)::raise(signal);
  }
}

// Whether MADV_POPULATE_READ faults pages in, as a kernel does: one from
// before 5.14 refuses it, and a user-mode emulator takes it for a hint and
// does nothing, where a page past the file's end would then end the
// process. Tried once, on a page just unmapped, which a kernel refuses
// (ENOMEM).
bool populateFaultsIn() {
  static int known = -1;
  if (known < 0) {
    const long page = ::sysconf(_SC_PAGESIZE);
    void* at = page > 0 ? ::mmap(nullptr, static_cast<size_t>(page), PROT_READ,
                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                        : MAP_FAILED;
    known = 0;
    if (at != MAP_FAILED && ::munmap(at, static_cast<size_t>(page)) == 0) {
      const bool refused = ::madvise(at, static_cast<size_t>(page), MADV_POPULATE_READ) != 0;
      known = refused && errno == ENOMEM ? 1 : 0;
    }
  }
  return known == 1;
}

bool installHandler() {
  if (theHandlerInstalled.load()) {
    return true;
  }
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  (void)sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, &thePrevious) != 0) {
    return false;
  }
  theHandlerInstalled.store(true);
  return true;
}

int takeSlot(void* base, size_t length) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (theSlots[slot].base.load() == nullptr) {
      theSlots[slot].faulted.store(false);
      theSlots[slot].length.store(length);
      theSlots[slot].base.store(base);
      return slot;
    }
  }
  return -1;
}

void freeSlot(int slot) {
  theSlots[slot].base.store(nullptr);
  theSlots[slot].length.store(0);
}

}  // namespace

MappedWindow::Result MappedWindow::map(int fd, int64_t start, size_t length, bool judged) {
  unmap();
  const long page = ::sysconf(_SC_PAGESIZE);
  if (length == 0 || page <= 0 || start < 0 || start % page != 0 ||
      start > std::numeric_limits<off_t>::max() || !available() || !installHandler()) {
    return Result::kDeclined;
  }
  void* at = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
  if (at == MAP_FAILED) {
    return Result::kDeclined;  // out of address space, say: reads still work
  }
  const int slot = takeSlot(at, length);
  if (slot < 0) {
    (void)::munmap(at, length);
    return Result::kDeclined;
  }
  // Its first pages are faulted in first, and timed: where the cache holds
  // the file in single pages, mapping costs more than a read, and the
  // window is given up for one, at a small part of what mapping it whole
  // would have cost.
  const size_t probe = judged ? std::min(length, kProbeSize) : length;
  const int64_t began = nowNanoseconds();
  int populated = ::madvise(at, probe, MADV_POPULATE_READ);
  const int64_t took = nowNanoseconds() - began;
  constexpr int64_t kKiB = 1024;
  const int64_t probeKiB = std::max<int64_t>(1, static_cast<int64_t>(probe) / kKiB);
  const bool slow = judged && populated == 0 &&
                    (theJudge != nullptr ? theJudge(start) : took * kKiB > kSlowPerMiB * probeKiB);
  if (populated == 0 && !slow && probe < length) {
    populated = ::madvise(static_cast<uint8_t*>(at) + probe, length - probe, MADV_POPULATE_READ);
  }
  if (populated != 0 || slow) {
    const int error = errno;
    freeSlot(slot);
    (void)::munmap(at, length);
    if (slow) {
      return Result::kSlow;
    }
    // The system's shortage, which reads may not meet.
    if (error == ENOMEM || error == EAGAIN || error == EINTR) {
      return Result::kDeclined;
    }
    // EFAULT: a page past the file's end now, which would raise SIGBUS.
    errno = error == EFAULT ? EIO : error;
    return Result::kFailed;
  }
  bytes_ = static_cast<const uint8_t*>(at);
  length_ = length;
  slot_ = slot;
  return Result::kMapped;
}

bool MappedWindow::unmap() {
  if (bytes_ == nullptr) {
    return false;
  }
  const bool wasFaulted = faulted();
  // Out of the handler's table first: the range may be mapped again by
  // anything once it is unmapped.
  freeSlot(slot_);
  (void)::munmap(const_cast<uint8_t*>(bytes_), length_);
  bytes_ = nullptr;
  length_ = 0;
  slot_ = -1;
  return wasFaulted;
}

bool MappedWindow::faulted() const { return slot_ >= 0 && theSlots[slot_].faulted.load(); }

bool MappedWindow::available() { return populateFaultsIn(); }

void MappedWindow::judgeWindowsBy(bool (*slow)(int64_t start)) { theJudge = slow; }

#else

MappedWindow::Result MappedWindow::map(int, int64_t, size_t, bool) { return Result::kDeclined; }
bool MappedWindow::unmap() {
  bytes_ = nullptr;
  length_ = 0;
  slot_ = -1;
  return false;
}
bool MappedWindow::faulted() const { return false; }
bool MappedWindow::available() { return false; }
void MappedWindow::judgeWindowsBy(bool (*)(int64_t)) {}

#endif

}  // namespace d88
