/*
 * Turns paths into files to put and the results of a plan into words. The index in kSetFiles that
 * fileNamed finds goes to readFileToPut, whose bytes a FileToPut can then point at for planPut.
 * Once the plan is made, the file's state chooses between putPlace and putRefusal. Nothing is kept
 * between calls, and an empty string from readFileToPut means success.
 */
#include "set/put_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "d88/d88_format.h"
#include "set/disk_set.h"

namespace d88set {

namespace {

// What each kind of disk is called in the lines, in the set's order.
constexpr const char* kKindNames[kKindCount] = {"program", "campaign", "map collection campaign"};

const char* reasonOf(int error) { return error != 0 ? std::strerror(error) : "read error"; }

std::string sectorText(const d88::SectorAddress& at) {
  return "track " + std::to_string(at.track) + " R" + std::to_string(at.r);
}

}  // namespace

// The match is exact and case-sensitive, and a path that ends in a separator leaves an empty name
// to compare.
int32_t fileNamed(const std::string& path) {
#if defined(_WIN32)
  const size_t base = path.find_last_of("/\\:");
#else
  const size_t base = path.find_last_of('/');
#endif
  const std::string name = base == std::string::npos ? path : path.substr(base + 1);
  for (int32_t file = 0; file < kFileCount; ++file) {
    if (name == kSetFiles[file].name) {
      return file;
    }
  }
  return -1;
}

std::string readFileToPut(const char* path, int32_t file, d88::ImageFile& input,
                          std::vector<uint8_t>& bytes) {
  if (!input.open(path)) {
    return input.notRegularFile() ? std::string("not a regular file")
                                  : std::string("cannot open: ") + reasonOf(errno);
  }
  const int64_t size = input.size();
  const int64_t wanted = putSizeOf(file);
  // Comparing sizes before the resize keeps a file of the wrong size from deciding how much memory
  // is taken.
  if (size != wanted) {
    input.close();
    return std::to_string(size) + " bytes, not the " + std::to_string(wanted) +
           " bytes its sectors hold";
  }
  bytes.resize(static_cast<size_t>(wanted));
  const bool read = input.readExactAt(0, bytes.data(), bytes.size());
  // Fetched before the close, while the input still has the file open.
  const int error = input.readError();
  input.close();
  return read ? std::string() : std::string("read error: ") + reasonOf(error);
}

// Meant for a file in state kPut: planPut leaves `last` at its default when a run is incomplete or
// was not put.
std::string putPlace(const PutPlan& plan, int32_t file) {
  const FilePut& put = plan.files[file];
  std::string text = "disk " + std::to_string(put.disk) + " (" + kKindNames[kindOfFile(file)] +
                     "), " + sectorText(put.first) + " to " + sectorText(put.last) + ", " +
                     std::to_string(put.sectors) + " sectors";
  if (put.marksCleared > 0 && put.firstMarked >= 0) {
    const SectorPut& marked = plan.sectors[static_cast<size_t>(put.firstMarked)];
    // Four characters and the terminator fit, as a uint8_t prints as two hex digits: 0xB0 for 176.
    char status[8];
    (void)std::snprintf(status, sizeof status, "0x%02X", marked.status);
    // Only the first marked record is spelled out; with three cleared, the dots stand for the
    // other two.
    text += ", the marks of " + std::to_string(put.marksCleared) + " cleared (" +
            sectorText(marked.address) + ": status " + status +
            (marked.deleted != 0 ? ", deleted" : "") + (put.marksCleared > 1 ? ", ..." : "") + ")";
  }
  return text;
}

std::string putRefusal(const PutPlan& plan, int32_t file) {
  const FilePut& put = plan.files[file];
  const std::string at = sectorText(put.at);
  const std::string disk = std::to_string(put.disk);
  switch (put.state) {
    case PutState::kNotGiven:
    case PutState::kPut:
      break;
    case PutState::kWrongSize:
      return std::to_string(putSizeOf(file)) + " bytes are what its sectors hold";
    case PutState::kNoDisk:
      return std::string("the image holds no ") + kKindNames[kindOfFile(file)] + " disk";
    case PutState::kMissing:
      return "disk " + disk + " has no sector " + at;
    // The full size doubles with each step of the size code, so n = 2 gives four times the base
    // size.
    case PutState::kCutShort:
      return "sector " + at + " of disk " + disk + " holds " + std::to_string(put.atLength) +
             " bytes, not " + std::to_string(d88::kBaseSectorSize << put.at.n);
    case PutState::kOverlapping:
      return "sector " + at + " of disk " + disk +
             " lies over bytes the image holds for something else";
  }
  return "";
}

}  // namespace d88set
