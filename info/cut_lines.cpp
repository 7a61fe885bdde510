/*
 * Turns a finished report back into console text: cutLines walks the disks in report order, finds
 * each taken kind's span of files in the set's tables, and has addLine format the messages.
 */
#include "info/cut_lines.h"

#include <cstdio>

#include "set/messages.h"

namespace d88info {

namespace {

template <class Value>
void addLine(std::vector<CutLine>& lines, bool error, const char* format, Value value) {
  char line[256];
  const int length = std::snprintf(line, sizeof line, format, value);
  // snprintf returns the length the whole text needs, so text of 256 bytes or more is dropped, not
  // added cut short.
  if (length > 0 && static_cast<size_t>(length) < sizeof line) {
    lines.push_back({error, std::string(line, static_cast<size_t>(length))});
  }
}

}  // namespace

std::vector<CutLine> cutLines(const ImageReport& report) {
  std::vector<CutLine> lines;
  if (!report.opened) {
    lines.push_back({true, report.readFailed || report.undecodable ? d88set::kCannotRead
                                                                   : d88set::kCannotOpen});
    return lines;
  }
  for (const DiskReport& disk : report.disks) {
    const int32_t kind = disk.plan.takenAs;
    if (kind == d88set::kNoKind) {
      continue;
    }
    addLine(lines, false, d88set::kDiskFoundMessages[kind], disk.plan.position);
    const d88set::KindEntry& entry = d88set::kKinds[kind];
    for (int32_t file = entry.firstFile; file < entry.firstFile + entry.fileCount; ++file) {
      // Indexed by the file's number in kSetFiles, not its place within the kind; at() throws if
      // the report has too few entries.
      const d88set::FileState state = report.files.at(static_cast<size_t>(file)).state;
      const char* name = d88set::kSetFiles[file].name;
      if (state == d88set::FileState::kComplete || state == d88set::FileState::kShort) {
        addLine(lines, false, d88set::kCutting, name);
      }
      // A short file gets both lines, warning second.
      if (state == d88set::FileState::kShort) {
        addLine(lines, true, d88set::kCannotReadToEnd, name);
      }
    }
  }
  return lines;
}

}  // namespace d88info
