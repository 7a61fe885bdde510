#include "formats/decoders.h"

namespace d88fmt {

DecodeResult decodeScp(d88::ImageFile&, DecodedDisk&) { return DecodeResult::kBroken; }

}  // namespace d88fmt
