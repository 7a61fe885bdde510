// Where no library unpacks archives (the page's WebAssembly build, whose
// script unpacks them before handing the images over): every archive is
// named and not read.
#include <string>
#include <utility>

#include "archive/unpacker.h"

namespace d88arc {

bool reads(Container) { return false; }

struct Unpacker::State {
  ArchiveReader& owner;
};

// The name is taken by value, as the other unpackers keep it; here it is
// not needed.
Unpacker::Unpacker(ArchiveReader& owner, d88::ImageFile&,
                   std::string)  // NOLINT(performance-unnecessary-value-param)
    : state_(std::make_unique<State>(State{owner})) {}

Unpacker::~Unpacker() = default;

bool Unpacker::start() { return state_->owner.fail(Failure::kNotRead, ""); }

bool Unpacker::next(Entry&) { return false; }

}  // namespace d88arc
