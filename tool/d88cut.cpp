#include "d88cut.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console.h"
#include "cut_file.h"
#include "d88/d88_reader.h"
#include "messages.h"
#include "work_buffer.h"

namespace d88cut {

namespace {

// The image stays open until the next run or the end of the process.
d88::D88Reader theReader;
WorkBuffer theWorkBuffer;

// The identification sector: track 0, C 0, H 0, R 4, N 1.
constexpr int32_t kIdTrack = 0;
constexpr int32_t kIdC = 0;
constexpr int32_t kIdH = 0;
constexpr int32_t kIdR = 4;
constexpr int32_t kIdN = 1;
constexpr int32_t kIdSectorSize = 256;

// Sector numbers of every track of the set's disks.
constexpr int32_t kFirstSector = 1;
constexpr int32_t kLastSector = 16;

constexpr uint8_t kProgramSignature[] = {0xCB, 0x47, 0x28, 0x06};
constexpr uint8_t kCampaignSignature[] = {'C', 'a', 'm', 'p', 'a', 'i', 'g', 'n'};
// "ｷｬﾝﾍﾟｰﾝ" in half-width katakana, Shift_JIS.
constexpr uint8_t kMapSignature[] = {0xB7, 0xAC, 0xDD, 0xCD, 0xDF, 0xB0, 0xDD};

template <class T, size_t kCount>
constexpr int32_t countOf(const T (&)[kCount]) {
  return static_cast<int32_t>(kCount);
}

struct Recognition {
  int32_t offset;  // where the signature stands in the identification sector
  const uint8_t* signature;
  int32_t length;
  const char* message;
  const CutEntry* cuts;
  int32_t cutCount;
};

// Tested in this order; a kind is recognized at most once per run.
constexpr Recognition kRecognitions[] = {
    {0, kProgramSignature, countOf(kProgramSignature), kProgramDiskFound, kProgramDiskCuts,
     countOf(kProgramDiskCuts)},
    {32, kCampaignSignature, countOf(kCampaignSignature), kCampaignDiskFound, kCampaignDiskCuts,
     countOf(kCampaignDiskCuts)},
    {0, kMapSignature, countOf(kMapSignature), kMapDiskFound, kMapDiskCuts, countOf(kMapDiskCuts)},
};
constexpr int kKindCount = countOf(kRecognitions);

// The tests look only at bytes that the identification sector read covers.
constexpr bool signaturesFitIdSector() {
  for (const Recognition& row : kRecognitions) {
    if (row.offset < 0 || row.offset + row.length > kIdSectorSize) {
      return false;
    }
  }
  return true;
}
static_assert(signaturesFitIdSector());

bool matches(const Recognition& kind, const WorkBuffer& buffer) {
  return std::memcmp(buffer.data() + kind.offset, kind.signature,
                     static_cast<size_t>(kind.length)) == 0;
}

void examineDisks(Console& console) {
  FileCutter cutter(theReader, theWorkBuffer, console);
  bool found[kKindCount] = {};
  const int32_t count = theReader.diskCount();
  for (int32_t disk = 0; disk < count; ++disk) {
    theReader.selectDisk(disk);
    theReader.setSectorRange(kFirstSector, kLastSector);
    // Only this disk's bytes may decide: zeros where its sector is missing
    // or shorter.
    theWorkBuffer.clear(kIdSectorSize);
    theReader.readSector(kIdTrack, kIdC, kIdH, kIdR, kIdN, theWorkBuffer.data(), kIdSectorSize);
    for (int kind = 0; kind < kKindCount; ++kind) {
      const Recognition& row = kRecognitions[kind];
      if (found[kind] || !matches(row, theWorkBuffer)) {
        continue;
      }
      console.print(row.message, disk + 1);
      for (int32_t i = 0; i < row.cutCount; ++i) {
        cutter.cut(row.cuts[i]);
      }
      found[kind] = true;
      break;
    }
  }
}

const char* programName(int argc, const char* const* argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') {
    return "d88cut";
  }
  return argv[0];
}

}  // namespace

int runD88cut(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  Console console(out, err);
  if (argc != 2) {
    console.error(kUsage, programName(argc, argv));
    return 1;
  }
  if (!theReader.open(argv[1])) {
    console.error(kCannotOpen);
    return 1;
  }
  examineDisks(console);
  return console.failed() ? 1 : 0;
}

}  // namespace d88cut
