// KryoFlux streams: a dump of a disk as one file a track, each the flux of
// several revolutions as the drive's sampler counted it, with index pulses
// and the clocks between its blocks. Each track's revolutions go through
// the flux path every flux format shares (flux_track.h).
//
// A dump is given as a list of named track files, from a folder, from the
// paths of a command line or from an archive alike: each is read from its
// path, or from bytes the caller holds.
#ifndef D88_FORMATS_KRYOFLUX_H
#define D88_FORMATS_KRYOFLUX_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/decoded_disk.h"
#include "formats/decoders.h"

namespace d88fmt {

// The suffix of every track file's name, in any case.
inline constexpr char kKryoFluxTrackSuffix[] = ".raw";
inline constexpr size_t kKryoFluxTrackSuffixSize = sizeof kKryoFluxTrackSuffix - 1;

struct KryoFluxTrackFile {
  std::string name;  // the file's own name, without its folder: NAMEcc.h.raw
  std::string path;  // where it is opened; empty when `bytes` hold it
  const uint8_t* bytes = nullptr;
  size_t size = 0;
};

// What a track file's name says: the dump's name, the cylinder and the head
// as stored (a 40-track disk read in an 80-track drive stands at every
// other cylinder). False for a name of any other form.
struct KryoFluxTrackName {
  std::string dump;
  int cylinder = 0;
  int head = 0;
};
bool parseKryoFluxTrackName(const std::string& name, KryoFluxTrackName& out);

// Decodes the track files of one dump into `disk`, in any order. A file
// whose stream is cut short (no stream end block, or a block cut by the
// end of the file) or broken (a position that disagrees, a result code
// other than 0, a block that does not hold) is its track lost, named in
// disk.losses with the file's size or the block's offset; the other files
// are read. kBroken when no file's stream is whole, two files name one
// track, a name is of no track, the files name more than one dump, or
// there is none; kReadError when a file cannot be opened or read. The
// bytes of the files read are added to `*bytesRead` when given.
DecodeResult decodeKryoFlux(const std::vector<KryoFluxTrackFile>& files, DecodedDisk& disk,
                            int64_t* bytesRead = nullptr);

// The track files in the folder at `path` (UTF-8 on Windows), sorted by
// name: every file whose name parses, of whatever dump. False when the
// folder cannot be listed.
bool listKryoFluxFolder(const char* path, std::vector<KryoFluxTrackFile>& files);

}  // namespace d88fmt

#endif  // D88_FORMATS_KRYOFLUX_H
