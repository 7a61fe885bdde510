// Why the sector that stopped a file's run was not read in full, where the
// image tells: its track is not in the file, the file ends inside its
// records, or the decoder of another format lost it.
#ifndef D88INFO_FAILED_SECTOR_H
#define D88INFO_FAILED_SECTOR_H

#include <cstdint>
#include <string>

#include "d88/d88_reader.h"
#include "formats/any_image.h"
#include "formats/decoded_disk.h"

namespace d88info {

enum class FailCause {
  kNone,            // the track is there whole: the sector is simply not as the run needs
  kNoEntry,         // the track's entry is 0 (a decoded disk: no sector was found on it)
  kEntryInHeader,   // its entry points inside the disk header
  kEntryPastDisk,   // at or past the disk's end
  kFileEndsBefore,  // the file ends before the track's first byte
  kFileEndsInside,  // the file ends inside the track's records, before the sector's end
  kTrackLost,       // the decoder of another format lost the track
  kRecordsUnread,   // the decoder read no record from `at` on; the track may lie there
};

struct FailReason {
  FailCause cause = FailCause::kNone;
  int32_t track = 0;
  // The byte that the text names: the file's size where it ends, the
  // header's size, the disk's size, or where the decoder stopped reading;
  // -1 for a cause that names none.
  int64_t at = -1;
  std::string text;  // "the file ends before track 53"; empty for kNone
};

// Where the current disk of the reader stands, for whyFailed.
struct FailPlace {
  int64_t diskOffset = 0;
  int64_t fileSize = 0;    // of what the reader reads (a decoded disk's D88 form)
  int32_t headerSize = 0;  // of the disk's header, as its track table's length gives it
  const d88fmt::TrackLosses* losses = nullptr;  // a decoded disk's; null for a D88
  d88fmt::ImageKind format = d88fmt::ImageKind::kD88;
};

// Why `at`, the sector of a run on the reader's current disk that was not
// read in full, was not. Walks the sector's track at most once, to its
// end.
FailReason whyFailed(d88::D88Reader& reader, const FailPlace& place, const d88::SectorAddress& at);

// "noEntry", "fileEndsInside", ..., as the JSON report names a cause.
const char* failCauseKey(FailCause cause);

}  // namespace d88info

#endif  // D88INFO_FAILED_SECTOR_H
