#include "formats/decoders.h"

namespace d88fmt {

DecodeResult decodeHfe(d88::ImageFile&, DecodedDisk&) { return DecodeResult::kBroken; }

}  // namespace d88fmt
