// The tracks that a damaged image lacks, in words: one phrase a run of
// tracks lost the same way, as d88info's report and d88join's line say
// them.
#ifndef D88_FORMATS_TRACK_LOSSES_H
#define D88_FORMATS_TRACK_LOSSES_H

#include <string>
#include <vector>

#include "formats/decoded_disk.h"

namespace d88fmt {

// "tracks 70–79 missing: the file ends at byte 10723104", "track 4
// missing: its data does not hold (byte 1536)", and for records not read
// "the records from byte 900 on are not read: the one there does not
// hold". Empty when nothing is lost.
std::vector<std::string> lossPhrases(const TrackLosses& losses);

// The tracks alone, in runs: "tracks 70–79, track 82".
std::string trackRunsText(const std::vector<MissingTrack>& tracks);

// The phrases joined by "; ".
std::string lossesText(const TrackLosses& losses);

// Why one track of `losses` is missing, as a phrase says it: "the file
// ends at byte 10723104" or "its data does not hold (byte 1536)"; for a
// dump of one file a track, "its track file ends at byte 38454" or "its
// track file does not hold (byte 120)".
std::string lossReason(const TrackLosses& losses, const MissingTrack& track);

// The track `track` (2 x C + H) named lost, or null.
const MissingTrack* lostTrack(const TrackLosses& losses, int32_t track);

// "cutShort" or "broken", as the JSON report names a loss.
const char* lossKey(TrackLoss why);

}  // namespace d88fmt

#endif  // D88_FORMATS_TRACK_LOSSES_H
