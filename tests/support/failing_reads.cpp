/*
 * Hooks the image stream's reads for the object's lifetime, counting each one and returning an
 * error for a chosen one.
 */
#include "failing_reads.h"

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
  // Counting comes first, so a failAt_ of 0 matches no call.
  return self->calls_ == self->failAt_ ? self->error_ : 0;
}

}  // namespace d88test
