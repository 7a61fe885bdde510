#include "formats/decoders.h"

namespace d88fmt {

DecodeResult decodeImageDisk(d88::ImageFile&, DecodedDisk&) { return DecodeResult::kBroken; }

}  // namespace d88fmt
