// What an image holds and what a d88cut pass over it does, as data that
// the text and JSON reports are written from.
#ifndef D88INFO_IMAGE_REPORT_H
#define D88INFO_IMAGE_REPORT_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "d88/d88_reader.h"
#include "formats/any_image.h"
#include "formats/decoded_disk.h"
#include "info/disk_index.h"
#include "info/disk_map.h"
#include "info/failed_sector.h"
#include "set/disk_set.h"
#include "set/pass_plan.h"
#include "set/work_buffer.h"

namespace d88info {

// What the decoder of a flux or bit-cell image measured of a disk (zeros
// for every other format).
struct ReadFacts {
  int32_t revolutions = 0;  // read of every track
  // One revolution and the data rate, as measured; 0 where the file gives
  // no time to measure them by.
  double rotationMs = 0.0;
  double kbitPerSecond = 0.0;
  // Sectors whose first read was bad and a later revolution's good.
  int32_t recoveredLater = 0;
  // Sectors that no read gave good, recovered by combining reads.
  int32_t combined = 0;
};

// `value` rounded to a whole number, halves away from zero, as std::round
// rounds, but without the maths library, which d88info would load for this
// alone at every start. A NaN or an infinity is given back as it is.
double roundToWhole(double value);

// True for the formats whose disks a decoder reads from flux or bit
// cells, with facts of the reads to tell.
bool hasReadFacts(d88fmt::ImageKind format);

struct DiskReport {
  d88set::DiskPlan plan;
  // The format the disk was read from; a decoded disk's offset and size
  // are those of its D88 form.
  d88fmt::ImageKind format = d88fmt::ImageKind::kD88;
  ReadFacts read;
  int32_t offset = 0;
  uint32_t size = 0;  // the size field as stored; 2^31 and above d88cut takes as negative
  int32_t mediaType = 0;
  bool writeProtected = false;
  std::string name;     // raw bytes, at most 16
  int32_t tracks = 0;   // tracks present: entry past the header, inside the disk and the file
  int64_t sectors = 0;  // sector records listed on those tracks; -1: not walked
  // The identification sector's bytes 0 to 7 and 32 to 39 (zeros where the
  // read gave nothing).
  std::array<uint8_t, 8> idHead{};
  std::array<uint8_t, 8> idAt32{};
  std::vector<DiskWarning> warnings;
  std::vector<SectorMark> idMarks;  // the identification sector, when it is marked
  DiskMap map;                      // made when the options ask for it
};

struct FileReport {
  int32_t file = 0;  // index in d88set::kSetFiles
  int32_t disk = 0;  // position of the disk it is cut from, 0: none
  d88set::FileState state = d88set::FileState::kNoDisk;
  d88set::RunOutcome run{};
  // Short or not written: why run.failed was not read in full, where the
  // image tells.
  FailReason why;
  // The marked sectors whose bytes the file holds, in run order.
  std::vector<SectorMark> marks;
};

struct ImageReport {
  std::string path;
  // An archive's entry: its name as the archive stores it (UTF-8 when
  // entryNameIsUtf8, else as stored), reported as "PATH: ENTRY".
  std::string entry;
  bool entryNameIsUtf8 = false;
  bool inArchive = false;
  // An entry that is no image: why it is passed over (never a problem).
  std::string skipped;
  // What the file is, as its signature and structure say. An archive is
  // opened, but none of its bytes is read as a disk: it has no disks.
  d88fmt::ImageKind format = d88fmt::ImageKind::kD88;
  bool formatKnown = false;  // the file was opened and its first bytes read
  bool opened = false;       // opened, and read without a read error
  // Why not: the system's reason when the image could not be opened, "not
  // a regular file", "read error: " and the system's reason, or what is
  // broken in an image of another format.
  std::string error;
  bool readFailed = false;  // opened, then a read of it failed
  // Not opened because its decoding failed: a read error, or a structure
  // that does not hold. d88cut says then that it cannot read the file.
  bool undecodable = false;
  // The file's size; the disks of an image of another format end where it
  // does (indexStop is kEndOfFile at fileSize).
  int64_t fileSize = -1;
  d88::IndexStop indexStop = d88::IndexStop::kEndOfFile;
  int64_t indexStopPosition = 0;
  // An image of another format: the tracks the file names that it lacks.
  d88fmt::TrackLosses losses;
  std::vector<DiskReport> disks;
  std::array<FileReport, d88set::kFileCount> files{};
};

struct ReportOptions {
  // List every record of every track. Costs a read of every track; off,
  // only the tracks of the set's sectors are walked (their marks are
  // complete, the warnings that need walks cover them alone) and sectors
  // is -1.
  bool walkTracks = true;
  // Make each disk's map (DiskReport::map): one more walk of its tracks.
  bool map = false;
};

// The media type byte by its usual name (2D, 2DD, 2HD, 1D, 1DD), or in
// hex.
std::string mediaName(int32_t type);

// Bytes `first` to `first` + 7 of the disk's identification sector as hex
// pairs, "--" for bytes that the sector's read did not give.
std::string idBytesText(const DiskReport& disk, int32_t first);

// Opens `path` with `reader` and plans a d88cut pass over it, continuing
// `state`. `sink`, when not null, is called as sink(const FileReport&,
// const d88set::WorkBuffer&, void* context) for every file that d88cut
// would write, while its bytes are in the buffer.
using FileSink = void (*)(const FileReport&, const d88set::WorkBuffer&, void* context);
ImageReport reportImage(d88::D88Reader& reader, d88set::WorkBuffer& buffer, const std::string& path,
                        d88set::PassState& state, const ReportOptions& options = {},
                        FileSink sink = nullptr, void* context = nullptr);
// The same for an image of a command line: a path, or a KryoFlux dump's
// track files given together (named in the report by source.path).
ImageReport reportImage(d88::D88Reader& reader, d88set::WorkBuffer& buffer,
                        const d88fmt::ImageSource& source, d88set::PassState& state,
                        const ReportOptions& options = {}, FileSink sink = nullptr,
                        void* context = nullptr);

// The same for an image already opened through `image`, with `opened` the
// result of that open; `report` holds its path (and entry) already.
void reportOpened(d88::D88Reader& reader, d88set::WorkBuffer& buffer, d88fmt::AnyImage& image,
                  d88fmt::OpenResult opened, ImageReport& report, d88set::PassState& state,
                  const ReportOptions& options = {}, FileSink sink = nullptr,
                  void* context = nullptr);

// What the join order needs of one image, kept in place of its report:
// the disks that carry a signature of the set, and where the image ends.
struct JoinDisk {
  int32_t index = 0;  // 0-based in the image
  int32_t offset = 0;
  int32_t idLength = 0;
  uint32_t signatures = 0;
};

struct JoinPart {
  bool opened = false;
  int64_t fileSize = 0;
  bool endsWithItsLastDisk = false;  // the chain of disks would go on into a file after it
  int32_t diskCount = 0;
  int32_t lastOffset = 0;  // of its last disk
  std::vector<JoinDisk> setDisks;
  // Decoded from another format: joined by d88join, which copies every disk
  // as indexed (joinedSize bytes of this image) and refuses a disk cut
  // short by the end of its file, rather than by cat.
  bool decoded = false;
  int64_t joinedSize = 0;
  bool disksWhole = true;
};

// True when the images of `order` are joined with d88join: one of them is
// not a D88.
bool joinedByD88join(const std::vector<JoinPart>& parts, const std::vector<size_t>& order);

JoinPart joinPartOf(const ImageReport& report);

// The images of `parts` (all opened) whose disks, joined in the given
// order with `cat`, give the whole set, when no single one of them does;
// empty otherwise. Only images that give a disk of the set are named, in
// the order given.
std::vector<size_t> joinOrder(const std::vector<JoinPart>& parts);
std::vector<size_t> joinOrder(const std::vector<ImageReport>& reports);

}  // namespace d88info

#endif  // D88INFO_IMAGE_REPORT_H
