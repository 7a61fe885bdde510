/*
 * Turns the report on one disk image into JSON text, indented to stand as an element of an array.
 * toJson builds the tree from the top down: the image, then its disks and set files, then their
 * marks and warnings. toJsonElement dumps that tree, escapes the hidden characters the dump leaves
 * raw, and indents the lines. The JSON type keeps keys in insertion order, so the order of the
 * assignments is the order of the output. A value that is not known comes out either as null or as
 * a key left out, depending on the field.
 */
#include "info/json_report.h"

#include <cstdio>

#include "cmdline/sjis_text.h"
#include "formats/any_image.h"
#include "formats/track_losses.h"
#include "info/terminal_text.h"

namespace d88info {

namespace {

using json = nlohmann::ordered_json;

// The kind indexes kKinds unchecked, so anything other than kNoKind must be a valid index.
json kindOrNull(int32_t kind) {
  return kind == d88set::kNoKind ? json(nullptr) : json(d88set::kKinds[kind].key);
}

// The first kind whose test the identification sector passes.
int32_t firstSignature(uint32_t signatures) {
  // Bit n stands for kind n and the scan goes upward, so the lowest set bit wins: 0x6 has bits 1
  // and 2 set and gives kind 1.
  for (int32_t kind = 0; kind < d88set::kKindCount; ++kind) {
    if ((signatures & (1u << kind)) != 0) {
      return kind;
    }
  }
  return d88set::kNoKind;
}

json sectorJson(const d88::SectorAddress& at) {
  return {{"track", at.track}, {"c", at.c}, {"h", at.h}, {"r", at.r}, {"n", at.n}};
}

// The name's bytes as hex, for scripts that want them rather than the
// decoded, escaped text.
std::string nameBytes(const std::string& name) {
  std::string text;
  for (char ch : name) {
    // Two digits and the terminator. The cast through uint8_t keeps a byte such as 0x83 from being
    // sign-extended and printed as FFFFFF83 where char is signed.
    char pair[3];
    (void)std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(static_cast<uint8_t>(ch)));
    text += pair;
  }
  return text;
}

json markJson(const SectorMark& mark) {
  json out = {{"track", mark.at.track},
              {"c", mark.at.c},
              {"h", mark.at.h},
              {"r", mark.at.r},
              {"n", mark.at.n},
              {"status", mark.status},
              {"deleted", mark.deleted},
              {"dataSize", mark.dataSize},
              {"copies", mark.copies},
              {"cleanCopy", mark.cleanCopy == 0 ? json(nullptr) : json(mark.cleanCopy)},
              {"meaning", markMeaning(mark)}};
  // Both read counts depend on reads alone, so goodReads can appear as 0, which says that the
  // sector was read and no read was good.
  if (mark.reads > 0) {
    out["reads"] = mark.reads;
    out["goodReads"] = mark.goodReads;
  }
  if (mark.combinedReads > 0) {
    out["combinedReads"] = mark.combinedReads;
  }
  return out;
}

json marksJson(const std::vector<SectorMark>& marks) {
  // Starting from an explicit array makes an empty list come out as [], where a default json value
  // would come out as null.
  json out = json::array();
  for (const SectorMark& mark : marks) {
    out.push_back(markJson(mark));
  }
  return out;
}

json warningsJson(const std::vector<DiskWarning>& warnings) {
  json out = json::array();
  for (const DiskWarning& warning : warnings) {
    json one = {{"code", warning.code}, {"text", warning.text}};
    // The key is absent, not an empty array, for a warning that names no tracks.
    if (!warning.tracks.empty()) {
      one["tracks"] = warning.tracks;
    }
    out.push_back(one);
  }
  return out;
}

// What the decoder of a flux or bit-cell disk measured.
void addReadFacts(const ReadFacts& read, json& out) {
  out["revolutions"] = read.revolutions;
  // null where the file gives no time: 0 is none it measured.
  out["rotationMs"] = read.rotationMs > 0.0 ? json(read.rotationMs) : json(nullptr);
  out["kbitPerSecond"] = read.kbitPerSecond > 0.0 ? json(read.kbitPerSecond) : json(nullptr);
}

}  // namespace

// The map, a track a row, in strings of a cell a sector, so that a disk
// of thousands of sectors stays a small part of the report: each
// sector's ID as 8 hex digits (C, H, R, N), its status letter and its
// file's mark, as the text map gives them.
nlohmann::ordered_json mapJson(const DiskMap& map) {
  json tracks = json::array();
  for (const MapTrack& track : map.tracks) {
    std::string ids;
    std::string status;
    std::string files;
    for (const MapSector& sector : track.sectors) {
      // Room for the separating space, eight digits and the terminator. The masks hold each field
      // to two digits, so a sector with C 1, H 0, R 3, N 1 gives 01000301, and a negative value
      // cannot widen the cell.
      char id[12];
      (void)std::snprintf(
          id, sizeof id, "%s%02X%02X%02X%02X", ids.empty() ? "" : " ",
          static_cast<unsigned>(sector.c) & 0xFFu, static_cast<unsigned>(sector.h) & 0xFFu,
          static_cast<unsigned>(sector.r) & 0xFFu, static_cast<unsigned>(sector.n) & 0xFFu);
      ids += id;
      status += mapStatusLetter(sector.status);
      files += mapFileMark(sector);
    }
    tracks.push_back({{"track", track.track}, {"ids", ids}, {"status", status}, {"files", files}});
  }
  return {{"tracks", std::move(tracks)}, {"leftOut", map.leftOut}};
}

namespace {

// The tracks a decoded image lacks, one object a track, and where its
// records stop being read.
void addLosses(const d88fmt::TrackLosses& losses, json& out) {
  json missing = json::array();
  for (const d88fmt::MissingTrack& track : losses.tracks) {
    // The cylinder and head are the quotient and remainder of the track by kIndexHeads, so track =
    // cylinder * kIndexHeads + head.
    missing.push_back({{"track", track.track},
                       {"cylinder", track.track / d88fmt::kIndexHeads},
                       {"head", track.track % d88fmt::kIndexHeads},
                       {"reason", d88fmt::lossKey(track.why)},
                       {"offset", track.at}});
  }
  out["missingTracks"] = missing;
  // Only a negative value means that no such place exists; offset 0 is reported as a real one.
  out["unreadFrom"] =
      losses.unreadFrom < 0
          ? json(nullptr)
          : json({{"offset", losses.unreadFrom}, {"reason", d88fmt::lossKey(losses.unreadWhy)}});
}

json diskJson(const DiskReport& disk) {
  json signatures = json::array();
  // Lists all the kinds whose bit is set, in index order, while "signature" below holds just the
  // lowest of them.
  for (int32_t kind = 0; kind < d88set::kKindCount; ++kind) {
    if ((disk.plan.signatures & (1u << kind)) != 0) {
      signatures.push_back(d88set::kKinds[kind].key);
    }
  }
  json out = {{"position", disk.plan.position}, {"format", d88fmt::kindName(disk.format)}};
  if (hasReadFacts(disk.format)) {
    addReadFacts(disk.read, out);
    out["recoveredLater"] = disk.read.recoveredLater;
    out["combined"] = disk.read.combined;
  }
  // Built apart and copied in afterwards so that the read facts, when there are any, stand between
  // "format" and "offset". The copy assigns by key, so a name used both here and above would
  // replace the earlier value.
  const json rest = {{"offset", disk.offset},
                     {"size", disk.size},
                     {"mediaType", disk.mediaType},
                     {"media", mediaName(disk.mediaType)},
                     {"writeProtected", disk.writeProtected},
                     {"name", d88cmdline::decodeShiftJis(disk.name)},
                     {"tracks", disk.tracks},
                     {"sectors", disk.sectors < 0 ? json(nullptr) : json(disk.sectors)},
                     {"idLength", disk.plan.idLength},
                     {"signature", kindOrNull(firstSignature(disk.plan.signatures))},
                     {"signatures", signatures},
                     {"takenAs", kindOrNull(disk.plan.takenAs)},
                     {"passedOverFor",
                      disk.plan.passedOverFor == 0 ? json(nullptr) : json(disk.plan.passedOverFor)},
                     {"idBytes0", idBytesText(disk, 0)},
                     {"idBytes32", idBytesText(disk, 32)},
                     {"nameBytes", nameBytes(disk.name)},
                     {"warnings", warningsJson(disk.warnings)},
                     {"idMarks", marksJson(disk.idMarks)}};
  for (const auto& [key, value] : rest.items()) {
    out[key] = value;
  }
  // Without a map that was made the key is missing, which tells a reader more than an empty map
  // would.
  if (disk.map.made) {
    out["map"] = mapJson(disk.map);
  }
  return out;
}

// The state decides which sector keys appear: a complete file has first and last, a short one
// first, last and failed, one not written first and failed, and one without a disk none of them.
// file.file must be a valid index into kSetFiles.
json fileJson(const FileReport& file) {
  const d88set::CutEntry& entry = d88set::kSetFiles[file.file];
  json out = {{"name", entry.name},
              {"kind", d88set::kKinds[d88set::kindOfFile(file.file)].key},
              {"disk", file.disk == 0 ? json(nullptr) : json(file.disk)},
              {"state", stateKey(file.state)},
              {"length", entry.length},
              {"bytesRead", file.state == d88set::FileState::kNoDisk ? 0 : file.run.bytesRead}};
  // With no disk the run is not reported at all: bytesRead was already forced to 0 above, and
  // "marks" is still given so that the key is present in all states.
  if (file.state == d88set::FileState::kNoDisk) {
    out["marks"] = json::array();
    return out;
  }
  out["firstSector"] = sectorJson(file.run.first);
  if (file.state != d88set::FileState::kNotWritten) {
    out["lastSector"] = sectorJson(file.run.last);
  }
  if (file.state != d88set::FileState::kComplete) {
    out["failedSector"] = sectorJson(file.run.failed);
    out["failedSectorLength"] = file.run.failedLength;
    const FailReason& why = file.why;
    // A failure without a recorded cause gives null here, though the failed sector itself is still
    // named.
    out["failedBecause"] = why.cause == FailCause::kNone
                               ? json(nullptr)
                               : json({{"cause", failCauseKey(why.cause)},
                                       {"track", why.track},
                                       {"offset", why.at < 0 ? json(nullptr) : json(why.at)},
                                       {"text", why.text}});
  }
  out["marks"] = marksJson(file.marks);
  return out;
}

}  // namespace

// These strings are what scripts compare against, so changing one changes the output format. The
// return after the switch is reached only by a value outside the cases.
const char* stateKey(d88set::FileState state) {
  switch (state) {
    case d88set::FileState::kComplete:
      return "complete";
    case d88set::FileState::kShort:
      return "short";
    case d88set::FileState::kNotWritten:
      return "notWritten";
    case d88set::FileState::kNoDisk:
      return "noDisk";
  }
  return "noDisk";
}

// As in stateKey, the return after the switch serves values outside the cases, here read as the
// end of the file.
const char* indexStopKey(d88::IndexStop stop) {
  switch (stop) {
    case d88::IndexStop::kEndOfFile:
      return "endOfFile";
    case d88::IndexStop::kHeaderCutShort:
      return "headerCutShort";
    case d88::IndexStop::kSizeNotPositive:
      return "sizeNotPositive";
    case d88::IndexStop::kDiskLimit:
      return "diskLimit";
    case d88::IndexStop::kPastOffsetLimit:
      return "pastOffsetLimit";
  }
  return "endOfFile";
}

json toJson(const ImageReport& report) {
  json out = {{"path", report.path}};
  // The path's bytes where "path" cannot hold them: U+FFFD stands for
  // every byte that is not UTF-8.
  if (!isUtf8(report.path)) {
    out["pathBytes"] = nameBytes(report.path);
  }
  if (report.inArchive) {
    out["entry"] = d88cmdline::entryNameAsUtf8(report.entry, report.entryNameIsUtf8);
  }
  // A skipped image ends here, with its path, its entry if it lies in an archive, and the reason,
  // but without "disks" or "files".
  if (!report.skipped.empty()) {
    out["skipped"] = report.skipped;
    return out;
  }
  if (report.formatKnown) {
    out["format"] = d88fmt::kindName(report.format);
  }
  if (d88fmt::isArchive(report.format)) {
    out["archive"] = d88fmt::kindName(report.format);
  }
  // Repeats the first disk's measurements at image level; diskJson gives them again for each disk.
  // The emptiness test must come first, since front() on an empty vector is undefined.
  if (hasReadFacts(report.format) && !report.disks.empty()) {
    addReadFacts(report.disks.front().read, out);
  }
  if (report.opened && report.format != d88fmt::ImageKind::kD88 &&
      !d88fmt::isArchive(report.format)) {
    addLosses(report.losses, out);
  }
  out["fileSize"] = report.opened ? json(report.fileSize) : json(nullptr);
  // Both arrays are created before the branches, so an image that failed to open, or an archive,
  // still gets them, empty.
  json disks = json::array();
  json files = json::array();
  // Three outcomes: a failed open gives "error", an archive gives neither an error nor an index
  // stop, and anything else gives the index stop, disks and files.
  if (!report.opened) {
    out["error"] = report.error;
  } else if (!d88fmt::isArchive(report.format)) {
    out["indexStop"] = {{"reason", indexStopKey(report.indexStop)},
                        {"offset", report.indexStopPosition}};
    for (const DiskReport& disk : report.disks) {
      disks.push_back(diskJson(disk));
    }
    for (const FileReport& file : report.files) {
      files.push_back(fileJson(file));
    }
  }
  out["disks"] = disks;
  out["files"] = files;
  return out;
}

namespace {

// `dumped` JSON with the controls that the JSON library leaves raw (DEL,
// the C1 and the bidirectional controls, and the characters that show no
// mark of their own) as \u escapes, as it writes the C0 controls. They
// can only stand inside strings, and the text is UTF-8.
std::string escapeHiddenControls(const std::string& dumped) {
  std::string out;
  for (size_t at = 0; at < dumped.size();) {
    uint32_t codePoint = 0;
    const size_t length = utf8CharacterAt(dumped, at, codePoint);
    // The lower bound leaves the dump's own line feeds alone, whatever isHiddenControl says of
    // them; escaped, they would break the JSON between its strings.
    if (length > 0 && codePoint >= 0x7F && isHiddenControl(codePoint)) {
      // Past U+FFFF as JSON spells it: a pair of UTF-16 surrogates.
      constexpr uint32_t kPlaneSize = 0x10000;
      constexpr uint32_t kHighSurrogate = 0xD800;
      constexpr uint32_t kLowSurrogate = 0xDC00;
      constexpr int kLowBits = 10;
      char escape[16];
      if (codePoint < kPlaneSize) {
        (void)std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(codePoint));
      } else {
        const uint32_t offset = codePoint - kPlaneSize;
        (void)std::snprintf(escape, sizeof escape, "\\u%04x\\u%04x",
                            static_cast<unsigned>(kHighSurrogate + (offset >> kLowBits)),
                            static_cast<unsigned>(kLowSurrogate + (offset & 0x3FFu)));
      }
      out += escape;
    } else {
      // A length of 0 means no character was decoded here; the single byte is copied as it is, and
      // the step of at least 1 keeps the loop moving.
      out.append(dumped, at, length == 0 ? 1 : length);
    }
    at += length == 0 ? 1 : length;
  }
  return out;
}

}  // namespace

std::string toJsonElement(const ImageReport& report) {
  // The array's own indent in front of every line; no string holds a raw
  // line feed.
  constexpr int kIndent = 2;
  // The replace handler puts U+FFFD for bytes that are not UTF-8, where the default would throw.
  // Escaping has to follow the dump: a backslash put into the strings beforehand would itself be
  // escaped.
  const std::string object = escapeHiddenControls(
      toJson(report).dump(kIndent, ' ', false, json::error_handler_t::replace));
  // The first line gets its indent here and later ones after their line feed. The result ends
  // without a comma or line feed, which are left to the caller.
  std::string element(kIndent, ' ');
  for (char ch : object) {
    element += ch;
    if (ch == '\n') {
      element.append(kIndent, ' ');
    }
  }
  return element;
}

}  // namespace d88info
