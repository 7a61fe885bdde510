// The plan of a join: which bytes of which images make one new D88 image
// that holds every disk of them in the order given, as d88join writes it
// and the page offers it. Each disk is copied as indexed, its header and
// records as they are; the plan refuses what the new image could not hold
// or a reader would not read back as the same disks.
#ifndef D88_FORMATS_JOIN_PLAN_H
#define D88_FORMATS_JOIN_PLAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "d88/d88_reader.h"
#include "formats/any_image.h"
#include "formats/merge_disks.h"

namespace d88fmt {

struct JoinedDisk {
  int32_t input = 0;   // 0-based, in the order the images were added
  int32_t index = 0;   // 0-based in its image
  int64_t offset = 0;  // in the image as its reader reads it (a decoded image's D88 form)
  int64_t size = 0;
};

// Why an image cannot be joined: the text, and whether it is about the
// image (a caller names the image before it) or the join as a whole.
struct JoinRefusal {
  std::string text;
  bool aboutImage = true;
};

class JoinPlan {
 public:
  // Adds the disks of the image that `reader` holds, as image `input`.
  // False when it cannot be joined; refusal() then says why, and the plan
  // holds no disk of it. With `merge` the images are reads of the same
  // disks, written once each: their count and where they would start in a
  // join are not limits.
  bool addImage(d88::D88Reader& reader, int32_t input, bool merge = false);

  const std::vector<JoinedDisk>& disks() const { return disks_; }
  // Bytes of the new image.
  int64_t size() const { return size_; }
  const JoinRefusal& refusal() const { return refusal_; }
  // Bytes of the last image added that are left out, and why; empty when
  // its disks end where it does.
  const std::string& leftOut() const { return leftOut_; }

 private:
  bool refuse(std::string text, bool aboutImage = true);

  std::vector<JoinedDisk> disks_;
  int64_t size_ = 0;
  JoinRefusal refusal_;
  std::string leftOut_;
};

// Why the image that `image` opened in `reader`, with `result`, cannot be
// joined; empty when it can (its disks are then for JoinPlan::addImage).
std::string whyNotJoined(OpenResult result, const d88::D88Reader& reader, const AnyImage& image);

// Why a merge of the images named `names` (as shown), whose readers are
// `readers`, was refused, in the words d88join says it in; empty for a
// merge that was made.
std::string whyNotMerged(const ImagesMerge& merge, const std::vector<std::string>& names,
                         const std::vector<const d88::D88Reader*>& readers);

// Copies the bytes of `disk` from `reader` (which holds its image) through
// `write(const uint8_t*, size_t, void*)`, a block at a time. False when a
// read gives less than asked (`readFailed` is then set) or a write fails.
using JoinWrite = bool (*)(const uint8_t* bytes, size_t length, void* context);
bool copyJoinedDisk(d88::D88Reader& reader, const JoinedDisk& disk, JoinWrite write, void* context,
                    bool& readFailed);

}  // namespace d88fmt

#endif  // D88_FORMATS_JOIN_PLAN_H
