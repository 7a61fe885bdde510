#include "info/failed_sector.h"

#include <string>
#include <utility>

#include "d88/d88_format.h"
#include "formats/track_losses.h"

namespace d88info {

namespace {

std::string trackName(int32_t track) { return "track " + std::to_string(track); }

// True when the walk of `at`'s track, which did not find the sector in
// full, stopped because the file ends: at a header that the file does not
// hold whole, inside the disk. A walk ended by its records' count, by a
// count of 0 or by the disk's end is one the track's records end.
bool fileEndsInTrack(d88::D88Reader& reader, const d88::SectorAddress& at, int64_t fileSize) {
  int64_t position = 0;
  int32_t dataSize = 0;
  if (reader.locateSector(at, position, dataSize)) {
    return position + d88::kSectorHeaderSize + dataSize > fileSize;
  }
  d88::TrackWalk walk = reader.beginWalk(at.track);
  d88::SectorRecord record{};
  // Each step moves at least a header on, and none is read past the file's
  // end: the walk ends within the file's size over a header's.
  while (!walk.done) {
    const int64_t before = walk.position;
    const bool insideDisk = walk.index == 0 ? before <= walk.end : before < walk.end;
    if (!reader.nextRecord(walk, record)) {
      return insideDisk && before + d88::kSectorHeaderSize > fileSize;
    }
  }
  return false;
}

FailReason reasonOf(FailCause cause, int32_t track, int64_t at, std::string text) {
  return {cause, track, at, std::move(text)};
}

}  // namespace

FailReason whyFailed(d88::D88Reader& reader, const FailPlace& place, const d88::SectorAddress& at) {
  const int32_t track = at.track;
  // As stored: the reader holds it signed, an entry of 2^31 and above
  // negative.
  const int64_t entry = static_cast<uint32_t>(reader.trackEntry(track));
  if (place.losses != nullptr) {
    // A decoded disk's D88 form is whole: only the decoder loses tracks.
    if (const d88fmt::MissingTrack* lost = d88fmt::lostTrack(*place.losses, track)) {
      return reasonOf(FailCause::kTrackLost, track, lost->at,
                      trackName(track) + " is lost: " + d88fmt::lossReason(*place.losses, *lost));
    }
    if (entry != 0) {
      return {};
    }
    const d88fmt::TrackLosses& losses = *place.losses;
    if (losses.unreadFrom >= 0) {
      return reasonOf(FailCause::kRecordsUnread, track, losses.unreadFrom,
                      "the records from byte " + std::to_string(losses.unreadFrom) +
                          " on are not read, and " + trackName(track) + " may be among them");
    }
    // An ImageDisk's records follow one another: none after the one lost
    // is read, so which tracks stood after it is not known.
    if (place.format == d88fmt::ImageKind::kImageDisk && !losses.tracks.empty() &&
        losses.tracks.back().why == d88fmt::TrackLoss::kCutShort) {
      return reasonOf(FailCause::kRecordsUnread, track, losses.tracks.back().at,
                      "the file ends at byte " + std::to_string(losses.tracks.back().at) +
                          ", and " + trackName(track) + " may have been after it");
    }
    return reasonOf(FailCause::kNoEntry, track, -1,
                    std::string("the ") + d88fmt::kindName(place.format) +
                        " image gives no sector of " + trackName(track));
  }
  // As the disk's warnings tell the entries apart, the reader's signed size
  // of 2^31 and above holding no track.
  const int64_t diskSize = reader.diskSize() > 0 ? reader.diskSize() : 0;
  const int64_t trackAt = place.diskOffset + entry;
  if (entry == 0) {
    return reasonOf(FailCause::kNoEntry, track, -1,
                    "the track table holds no " + trackName(track) + " (its entry is 0)");
  }
  if (entry < place.headerSize) {
    return reasonOf(FailCause::kEntryInHeader, track, place.headerSize,
                    trackName(track) + "'s entry points inside the disk header (below " +
                        std::to_string(place.headerSize) + " bytes)");
  }
  if (entry >= diskSize) {
    const uint32_t sizeField = static_cast<uint32_t>(reader.diskSize());
    return reasonOf(FailCause::kEntryPastDisk, track, sizeField,
                    trackName(track) + "'s entry points at or past the disk's end (its size is " +
                        std::to_string(sizeField) + " bytes)");
  }
  if (trackAt >= place.fileSize) {
    return reasonOf(FailCause::kFileEndsBefore, track, place.fileSize,
                    "the file ends before " + trackName(track));
  }
  if (trackAt + d88::kSectorHeaderSize > place.fileSize ||
      fileEndsInTrack(reader, at, place.fileSize)) {
    return reasonOf(
        FailCause::kFileEndsInside, track, place.fileSize,
        "the file ends inside " + trackName(track) + ", at byte " + std::to_string(place.fileSize));
  }
  return {};
}

const char* failCauseKey(FailCause cause) {
  switch (cause) {
    case FailCause::kNone:
      return "none";
    case FailCause::kNoEntry:
      return "noEntry";
    case FailCause::kEntryInHeader:
      return "entryInHeader";
    case FailCause::kEntryPastDisk:
      return "entryPastDisk";
    case FailCause::kFileEndsBefore:
      return "fileEndsBefore";
    case FailCause::kFileEndsInside:
      return "fileEndsInside";
    case FailCause::kTrackLost:
      return "trackLost";
    case FailCause::kRecordsUnread:
      return "recordsUnread";
  }
  return "none";
}

}  // namespace d88info
