/*
 * Makes reads go wrong at a chosen call through the library's read hook. Each object installs
 * itself when constructed and must stay at the same address while hooked, since the hook holds its
 * pointer. Destruction clears the hook instead of restoring an earlier one, so these objects do
 * not nest.
 */
#include "failing_reads.h"

#include <filesystem>
#include <system_error>

#include "d88/image_file.h"

namespace d88test {

FailingReads::FailingReads(int64_t failAt, int error) : failAt_(failAt), error_(error) {
  d88::setReadHook(&FailingReads::onRead, this);
}

FailingReads::~FailingReads() { d88::setReadHook(nullptr, nullptr); }

int FailingReads::onRead(void* context, int64_t /*position*/, size_t count) {
  auto* self = static_cast<FailingReads*>(context);
  ++self->calls_;
  self->bytesAsked_ += static_cast<int64_t>(count);
  // Only the read numbered failAt_ fails; later ones get 0 again.
  return self->calls_ == self->failAt_ ? self->error_ : 0;
}

ShrinkingReads::ShrinkingReads(const char* path, int64_t shrinkAt, int64_t keep)
    : path_(path), shrinkAt_(shrinkAt), keep_(keep) {
  d88::setReadHook(&ShrinkingReads::onRead, this);
}

ShrinkingReads::~ShrinkingReads() { d88::setReadHook(nullptr, nullptr); }

int ShrinkingReads::onRead(void* context, int64_t position, size_t /*count*/) {
  auto* self = static_cast<ShrinkingReads*>(context);
  if (++self->calls_ != self->shrinkAt_) {
    return 0;
  }
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(self->path_, error);
  const auto to = static_cast<uintmax_t>(position + self->keep_);
  // resize_file() would also lengthen a file, so only a smaller size is applied: position 4096
  // with keep 16 cuts to 4,112 bytes.
  if (!error && to < size) {
    std::filesystem::resize_file(self->path_, to, error);
    self->cut_ = !error;
  }
  return 0;
}

}  // namespace d88test
