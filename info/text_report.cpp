/*
 * Builds the plain-text report of one image by appending to a single string, from the image's path
 * down to the files of the set. appendReport sets the order: a skipped image or an archive ends
 * after a short notice, while any other gets the verdict, the sizes, why indexing stopped, the
 * losses, the disks, the files with their marks, and a closing summary. The helpers read the
 * ImageReport and change only the string they are given, so the order of calls is the order of
 * lines. Paths, warnings and marks are joined on directly, because appendf cuts each piece at a
 * fixed length.
 */
#include "info/text_report.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "cmdline/sjis_text.h"
#include "formats/any_image.h"
#include "formats/track_losses.h"
#include "info/terminal_text.h"

namespace d88info {

namespace {

// How the report names each kind, in the order of the kinds.
constexpr const char* kKindNames[d88set::kKindCount] = {"program disk", "campaign disk",
                                                        "map collection campaign disk"};

#if defined(__GNUC__)
// Lets the compiler check the arguments, which start at parameter 3, against the format in
// parameter 2.
__attribute__((format(printf, 2, 3)))
#endif
void appendf(std::string& out, const char* format, ...) {
  // One call adds at most 511 bytes; whatever goes beyond that is dropped. Text of open length is
  // better added to `out` directly.
  char line[512];
  std::va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (length > 0) {
    // vsnprintf returns the length the whole text would have had, not what it stored. A text of
    // 600 bytes returns 600, so the count is held to the 511 that are in `line`. A negative
    // result, an error, appends nothing.
    out.append(line, static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length)
                                                               : sizeof line - 1);
  }
}

std::string sectorText(const d88::SectorAddress& at) {
  // Four 32-bit numbers of at most 11 characters each and 12 fixed characters make 56, so the text
  // always fits.
  char text[96];
  (void)std::snprintf(text, sizeof text, "track %" PRId32 " C%" PRId32 " H%" PRId32 " R%" PRId32,
                      at.track, at.c, at.h, at.r);
  return text;
}

void appendIndexStop(const ImageReport& report, std::string& out) {
  const int64_t at = report.indexStopPosition;
  switch (report.indexStop) {
    case d88::IndexStop::kEndOfFile:
      // A size field that ends exactly at the end of the file is the normal case and adds no line.
      // With 1000 bytes in the file and a stop position of 1200, the line says 200 bytes.
      if (at > report.fileSize) {
        appendf(out,
                "  the last disk's size field reaches %" PRId64 " bytes past the end of the file\n",
                at - report.fileSize);
      }
      return;
    case d88::IndexStop::kHeaderCutShort:
      appendf(out,
              "  indexing stopped at offset %" PRId64 ": only %" PRId64
              " bytes follow, fewer than a disk header's %" PRId32 "\n",
              at, report.fileSize - at, d88::kDiskHeaderSize);
      return;
    case d88::IndexStop::kSizeNotPositive:
      appendf(out,
              "  indexing stopped at the disk at offset %" PRId64
              ": its size field is 0 or 2^31 and above, which d88cut takes as 0 or less, so no "
              "further disk is looked for\n",
              at);
      return;
    case d88::IndexStop::kDiskLimit:
      // Reaching the limit matters only if bytes are left over; an image that ends with its last
      // permitted disk gets no line.
      if (at < report.fileSize) {
        appendf(out,
                "  indexing stopped after %" PRId32 " disks, the most d88cut examines; %" PRId64
                " bytes follow from offset %" PRId64 "\n",
                d88::kMaxDisks, report.fileSize - at, at);
      }
      return;
    case d88::IndexStop::kPastOffsetLimit:
      appendf(out,
              "  indexing stopped: the next disk would start at offset %" PRId64 ", past 2 GiB\n",
              at);
      return;
  }
}

// What the decoder measured of a disk read from flux or bit cells.
// A time or rate of 0 is one the file does not give.
void appendReadFacts(const ReadFacts& read, std::string& out) {
  // With 3 revolutions, 200 ms and 250 kbit/s the line begins "read: 3 revolutions of 200.00 ms,
  // 250.0 kbit/s".
  appendf(out, "    read: %" PRId32 " revolution%s of ", read.revolutions,
          read.revolutions == 1 ? "" : "s");
  if (read.rotationMs > 0.0) {
    appendf(out, "%.2f ms, ", read.rotationMs);
  } else {
    out += "a time not known, ";
  }
  if (read.kbitPerSecond > 0.0) {
    appendf(out, "%.1f kbit/s", read.kbitPerSecond);
  } else {
    out += "data rate not known";
  }
  appendf(out, "; %" PRId32 " sector%s recovered from a later revolution", read.recoveredLater,
          read.recoveredLater == 1 ? "" : "s");
  // Only where there are any: a clean dump's line stays as it was.
  if (read.combined > 0) {
    appendf(out, ", %" PRId32 " by combining reads", read.combined);
  }
  out += '\n';
}

void appendDisk(const DiskReport& disk, bool showIdBytes, std::string& out) {
  const d88set::DiskPlan& plan = disk.plan;
  // Only a D88 image has a disk offset to show. For the other formats the size is that of the
  // decoded D88 form, not of the file, and the wording says so.
  if (disk.format == d88fmt::ImageKind::kD88) {
    appendf(out, "  disk %" PRId32 " at offset %" PRId32 ": size %" PRIu32 ", ", plan.position,
            disk.offset, disk.size);
  } else {
    appendf(out, "  disk %" PRId32 ", decoded from the %s image: %" PRIu32 " bytes in D88 form, ",
            plan.position, d88fmt::kindName(disk.format), disk.size);
  }
  appendf(out, "%s, %s, name \"%s\"\n", mediaName(disk.mediaType).c_str(),
          disk.writeProtected ? "write-protected" : "not write-protected",
          d88cmdline::decodeShiftJis(disk.name).c_str());
  if (hasReadFacts(disk.format)) {
    appendReadFacts(disk.read, out);
  }
  // A negative count means there is no number of records to give, so only the tracks are named; a
  // count of 0 is still printed.
  if (disk.sectors < 0) {
    appendf(out, "    tracks: %" PRId32 " present\n", disk.tracks);
  } else {
    appendf(out, "    tracks: %" PRId32 " present, %" PRId64 " sector record%s\n", disk.tracks,
            disk.sectors, disk.sectors == 1 ? "" : "s");
  }
  for (const DiskWarning& warning : disk.warnings) {
    out += "    warning: " + warning.text + "\n";
  }
  if (plan.idLength == 0) {
    out += "    identification sector: missing (no track 0 sector C 0, H 0, R 4, N 1 with data)\n";
  } else {
    appendf(out, "    identification sector: %" PRId32 " bytes", plan.idLength);
    for (int32_t kind = 0; kind < d88set::kKindCount; ++kind) {
      // Bit k stands for kind k, as in signaturesIn, and more than one may be set: a value of 5
      // names the program disk and the map collection campaign disk.
      if ((plan.signatures & (1u << kind)) != 0) {
        appendf(out, ", %s signature", kKindNames[kind]);
      }
    }
    out += plan.signatures == 0 ? ", no signature of the set\n" : "\n";
  }
  for (const SectorMark& mark : disk.idMarks) {
    out += "    identification sector marked: " + markMeaning(mark) + "\n";
  }
  // kNoKind is -1 and must not reach kKindNames as an index; the same holds for passedOverKind
  // below.
  if (plan.takenAs != d88set::kNoKind) {
    appendf(out, "    taken as the %s\n", kKindNames[plan.takenAs]);
  }
  if (plan.passedOverKind != d88set::kNoKind) {
    appendf(out, "    %s signature passed over: that disk was found at disk %" PRId32 "\n",
            kKindNames[plan.passedOverKind], plan.passedOverFor);
  }
  if (plan.signatures == 0) {
    out += "    not a disk of the set\n";
  }
  // The two ranges start at 0 and 32, the offsets at which kKinds places its signatures, and eight
  // bytes hold the longest of them, "Campaign". A changed offset or a longer signature needs a
  // change here too.
  if (showIdBytes) {
    appendf(out, "    bytes 0-7: %s; bytes 32-39: %s\n", idBytesText(disk, 0).c_str(),
            idBytesText(disk, 32).c_str());
  }
  if (disk.map.made) {
    out += mapText(disk.map);
  }
}

void appendMarks(const FileReport& file, std::string& out) {
  for (const SectorMark& mark : file.marks) {
    out += "              marked: " + sectorText(mark.at) + ": " + markMeaning(mark) + "\n";
  }
}

// What the marks mean for the files that carry them, said once.
void appendSummary(const ImageReport& report, std::string& out) {
  // Counts files, not marks: a file with three marked sectors adds 1.
  int32_t marked = 0;
  for (const FileReport& file : report.files) {
    marked += file.marks.empty() ? 0 : 1;
  }
  if (marked == 0) {
    return;
  }
  appendf(out,
          "  %" PRId32
          " file%s marked sectors: the bytes of those sectors are what the dumping "
          "drive read, and may be wrong; d88cut writes them as stored\n",
          marked, marked == 1 ? " carries" : "s carry");
}

// `file.file` indexes kSetFiles and must lie within it.
void appendFile(const FileReport& file, std::string& out) {
  const d88set::CutEntry& entry = d88set::kSetFiles[file.file];
  const d88set::RunOutcome& run = file.run;
  // Padding to six characters, the length of "DRIVER", keeps the states in one column.
  appendf(out, "  %-6s  ", entry.name);
  const std::string failed = sectorText(run.failed);
  std::string how = "is missing";
  // A failed length of 0 reads as a sector that is missing, any other as one that is there but
  // holds too few bytes. The cause, where one is known, follows after a colon.
  if (run.failedLength != 0) {
    how.clear();
    appendf(how, "is short (%" PRId32 " byte%s)", run.failedLength,
            run.failedLength == 1 ? "" : "s");
  }
  if (file.why.cause != FailCause::kNone) {
    how += ": " + file.why.text;
  }
  switch (file.state) {
    case d88set::FileState::kComplete:
      appendf(out, "complete     disk %" PRId32 ", %s to %s\n", file.disk,
              sectorText(run.first).c_str(), sectorText(run.last).c_str());
      return;
    case d88set::FileState::kShort:
      // The total counts the skipped front of the run as well as the bytes written, since both
      // have to be read. For DRIVER it is 0 + 0x500, so a run that ends after three sectors of 256
      // bytes shows "768 of 1280".
      appendf(
          out,
          "short        disk %" PRId32 ", %" PRId32 " of %" PRId32
          " bytes read: %s %s (d88cut writes the file with what it read, zeros after, and warns)\n",
          file.disk, run.bytesRead, entry.skip + entry.length, failed.c_str(), how.c_str());
      return;
    case d88set::FileState::kNotWritten:
      appendf(out, "not written  disk %" PRId32 ": the run's first sector, %s, %s\n", file.disk,
              failed.c_str(), how.c_str());
      return;
    case d88set::FileState::kNoDisk:
      // No disk was found for the file, so its kind comes from the table: file 3, MUS02, gives the
      // campaign disk. setTablesAreConsistent guarantees that every file has a kind, so the index
      // is never kNoKind.
      appendf(out, "no disk      no %s in the image\n", kKindNames[d88set::kindOfFile(file.file)]);
      return;
  }
}

// What matters most about the image, in plain words, for the report's
// first line: that it holds no disk, or that d88cut does not see all of
// it. Empty when neither is so.
std::string verdict(const ImageReport& report) {
  // Stays false both when the image has no disks and when none of its disks has a track.
  bool anyTrack = false;
  for (const DiskReport& disk : report.disks) {
    anyTrack = anyTrack || disk.tracks > 0;
  }
  // Has to come before the test for tracks: an empty file has none either and would be reported as
  // not looking like a D88 image.
  if (report.fileSize == 0) {
    return "the file is empty";
  }
  if (!anyTrack) {
    return report.format == d88fmt::ImageKind::kD88
               ? "this does not look like a D88 image: no disk in it has a track"
               : std::string("no sector was found in this ") + d88fmt::kindName(report.format) +
                     " image";
  }
  const int64_t at = report.indexStopPosition;
  std::string text;
  switch (report.indexStop) {
    case d88::IndexStop::kEndOfFile:
      // These cases use the same conditions as appendIndexStop, so a stop that leaves nothing out
      // gives no verdict here and no line there. Keep the two in step.
      if (at > report.fileSize) {
        appendf(text, "the image is cut short: its last disk lacks %" PRId64 " bytes",
                at - report.fileSize);
      }
      break;
    case d88::IndexStop::kHeaderCutShort:
      appendf(text,
              "the image may be cut short: %" PRId64
              " bytes follow its last disk, too few for a disk",
              report.fileSize - at);
      break;
    case d88::IndexStop::kSizeNotPositive:
      appendf(text,
              "d88cut looks at no disk from offset %" PRId64
              " on: the disk there has no usable size",
              at);
      break;
    case d88::IndexStop::kDiskLimit:
      if (at < report.fileSize) {
        appendf(text, "d88cut looks at the first %" PRId32 " disks only: %" PRId64 " bytes follow",
                d88::kMaxDisks, report.fileSize - at);
      }
      break;
    case d88::IndexStop::kPastOffsetLimit:
      text = "d88cut looks at no disk past 2 GiB";
      break;
  }
  // Losses speak only where the index stop had nothing to say, so the first line carries one
  // message; lossPhrases lists the losses further down in either case.
  if (text.empty() && report.losses.any()) {
    bool cutShort = false;
    for (const d88fmt::MissingTrack& track : report.losses.tracks) {
      cutShort = cutShort || track.why == d88fmt::TrackLoss::kCutShort;
    }
    // `unreadWhy` counts only when `unreadFrom` is 0 or more. A single loss from a cut is enough
    // to call the whole image cut short, whatever the other losses are.
    cutShort = cutShort || (report.losses.unreadFrom >= 0 &&
                            report.losses.unreadWhy == d88fmt::TrackLoss::kCutShort);
    text = std::string("the ") + d88fmt::kindName(report.format) + " image is " +
           (cutShort ? "cut short" : "partly broken") + ": d88cut reads its whole tracks alone";
  }
  return text;
}

// The image's path, and an archive's entry after it.
std::string shownName(const ImageReport& report) {
  std::string name = shownPath(report.path);
  if (report.inArchive) {
    name += ": " + d88cmdline::shownEntryName(report.entry, report.entryNameIsUtf8);
  }
  return name;
}

void appendReport(const ImageReport& report, std::string& out) {
  // A skipped image gets this one line and nothing of its other fields, so this test stands ahead
  // of all the others.
  if (!report.skipped.empty()) {
    out += shownName(report) + ": skipped: " + report.skipped + "\n";
    return;
  }
  if (d88fmt::isArchive(report.format)) {
    out += shownName(report) + ": ";
    appendf(out,
            "this is %s %s archive: unpack it and give the images inside\n  %" PRId64 " bytes\n",
            report.format == d88fmt::ImageKind::kLzh ? "an" : "a", d88fmt::kindName(report.format),
            report.fileSize);
    return;
  }
  // The verdict first, then the numbers and why indexing stopped.
  const std::string first = verdict(report);
  out += shownName(report) + ": ";
  // With a verdict, the numbers move to an indented line of their own; without one, they follow
  // the path on the first line.
  if (!first.empty()) {
    out += first + "\n  ";
  }
  if (report.format != d88fmt::ImageKind::kD88) {
    out += std::string(d88fmt::kindName(report.format)) + " image, ";
  }
  appendf(out, "%" PRId64 " bytes, %d disk%s\n", report.fileSize,
          static_cast<int>(report.disks.size()), report.disks.size() == 1 ? "" : "s");
  appendIndexStop(report, out);
  for (const std::string& phrase : d88fmt::lossPhrases(report.losses)) {
    out += "  " + phrase + "\n";
  }
  // All disks are looked at before the first is printed, because the identification bytes are
  // shown for every disk or for none: they appear only when no disk of the image was taken as one
  // of the set.
  bool anyTaken = false;
  for (const DiskReport& disk : report.disks) {
    anyTaken = anyTaken || disk.plan.takenAs != d88set::kNoKind;
  }
  for (const DiskReport& disk : report.disks) {
    appendDisk(disk, !anyTaken, out);
  }
  out += "  files:\n";
  // Adds to the two blanks that appendFile writes itself, so the files stand four deep under their
  // heading.
  for (const FileReport& file : report.files) {
    out += "  ";
    appendFile(file, out);
    appendMarks(file, out);
  }
  appendSummary(report, out);
}

}  // namespace

// Returns the report with its last line feed in place, so reports can be written one after
// another.
std::string toText(const ImageReport& report) {
  std::string out;
  appendReport(report, out);
  return out;
}

}  // namespace d88info
