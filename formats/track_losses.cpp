/*
 * Puts lost tracks into words by folding neighbouring entries of the list into runs, each written
 * as a single track or a range. Two groupings share the range text: one looks at track numbers
 * alone, the other also asks for the same reason and byte position, because its phrase states
 * both. Runs form only between adjacent entries, so the list is expected in rising track order.
 */
#include "formats/track_losses.h"

#include <cstddef>

namespace d88fmt {

namespace {

// U+2013 spelled as its UTF-8 bytes, so the text does not hang on the encoding the compiler
// assumes.
constexpr char kEnDash[] = "\xE2\x80\x93";

std::string reasonOf(TrackLoss why, int64_t at, bool inTrackFiles) {
  if (inTrackFiles) {
    return why == TrackLoss::kCutShort
               ? "its track file ends at byte " + std::to_string(at)
               : "its track file does not hold (byte " + std::to_string(at) + ")";
  }
  return why == TrackLoss::kCutShort ? "the file ends at byte " + std::to_string(at)
                                     : "its data does not hold (byte " + std::to_string(at) + ")";
}

// Tracks lost the same way, at the same place, one after the other.
bool continues(const MissingTrack& run, const MissingTrack& next, int32_t last) {
  return next.track == last + 1 && next.why == run.why && next.at == run.at;
}

// "track 4", or "tracks 70–79" for the run tracks[first..last].
std::string runText(const std::vector<MissingTrack>& tracks, size_t first, size_t last) {
  return first == last ? "track " + std::to_string(tracks[first].track)
                       : "tracks " + std::to_string(tracks[first].track) + kEnDash +
                             std::to_string(tracks[last].track);
}

}  // namespace

std::string trackRunsText(const std::vector<MissingTrack>& tracks) {
  std::string text;
  for (size_t first = 0; first < tracks.size();) {
    size_t last = first;
    // Reason and place are ignored here: tracks 4, 5 and 7 give "tracks 4–5, track 7" even when 4
    // and 5 were lost differently.
    while (last + 1 < tracks.size() && tracks[last + 1].track == tracks[last].track + 1) {
      ++last;
    }
    text += (text.empty() ? "" : ", ") + runText(tracks, first, last);
    first = last + 1;
  }
  return text;
}

std::vector<std::string> lossPhrases(const TrackLosses& losses) {
  std::vector<std::string> phrases;
  const std::vector<MissingTrack>& tracks = losses.tracks;
  for (size_t first = 0; first < tracks.size();) {
    size_t last = first;
    // The run's first entry supplies the reason and place for the phrase, while its latest
    // supplies the number that must be followed. Tracks 70 and 71 cut short at byte 900, then 72
    // broken, give two phrases.
    while (last + 1 < tracks.size() &&
           continues(tracks[first], tracks[last + 1], tracks[last].track)) {
      ++last;
    }
    phrases.push_back(runText(tracks, first, last) + " missing: " +
                      reasonOf(tracks[first].why, tracks[first].at, losses.inTrackFiles));
    first = last + 1;
  }
  // A negative position means no records were left unread; 0 is a real position and is reported.
  if (losses.unreadFrom >= 0) {
    const std::string at = std::to_string(losses.unreadFrom);
    phrases.push_back(losses.unreadWhy == TrackLoss::kCutShort
                          ? "the record at byte " + at + " is cut short by the end of the file"
                          : "the records from byte " + at +
                                " on are not read: the one there does not hold");
  }
  return phrases;
}

std::string lossesText(const TrackLosses& losses) {
  std::string text;
  for (const std::string& phrase : lossPhrases(losses)) {
    text += (text.empty() ? "" : "; ") + phrase;
  }
  return text;
}

std::string lossReason(const TrackLosses& losses, const MissingTrack& track) {
  return reasonOf(track.why, track.at, losses.inTrackFiles);
}

// The pointer leads into `losses`, so it holds only while that list lives and is not changed.
const MissingTrack* lostTrack(const TrackLosses& losses, int32_t track) {
  for (const MissingTrack& missing : losses.tracks) {
    if (missing.track == track) {
      return &missing;
    }
  }
  return nullptr;
}

const char* lossKey(TrackLoss why) { return why == TrackLoss::kCutShort ? "cutShort" : "broken"; }

}  // namespace d88fmt
