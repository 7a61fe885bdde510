#include "d88cut.h"

#include "cmdline/shown_text.h"
#include "console.h"
#include "cut_file.h"
#include "d88/d88_reader.h"
#include "formats/any_image.h"
#include "formats/image_source.h"
#include "set/disk_set.h"
#include "set/messages.h"
#include "set/pass_plan.h"
#include "set/work_buffer.h"

namespace d88cut {

namespace {

// The image stays open until the next run or the end of the process; a
// disk decoded from another format stays in `theImage`, where the reader
// reads it.
d88::D88Reader theReader;
d88fmt::AnyImage theImage;
d88fmt::ImageSource theSource;
d88set::WorkBuffer theWorkBuffer;

static_assert(d88set::countOf(d88set::kDiskFoundMessages) == d88set::kKindCount,
              "a recognition line for every kind of the set");

// Acts on the plan as it is made: the line for each recognized disk, then
// each of its files cut.
class CutVisitor {
 public:
  CutVisitor(Console& console, FileCutter& cutter) : console_(console), cutter_(cutter) {}

  void disk(const d88set::DiskPlan& plan, const d88set::WorkBuffer&) {
    if (plan.takenAs != d88set::kNoKind) {
      console_.print(d88set::kDiskFoundMessages[plan.takenAs], plan.position);
    }
  }

  void file(const d88set::FilePlan& plan, const d88set::WorkBuffer&) {
    const d88set::CutEntry& entry = d88set::kSetFiles[plan.file];
    cutter_.save(entry.name, plan.run, entry.skip, entry.length);
  }

 private:
  Console& console_;
  FileCutter& cutter_;
};

void examineDisks(Console& console, d88set::PassState& state) {
  FileCutter cutter(theReader, theWorkBuffer, console);
  CutVisitor visitor(console, cutter);
  d88set::planPass(theReader, theWorkBuffer, state, visitor);
}

// The images inside an archive, one pass over them all, in the archive's
// order, as if they were joined: disks are numbered on from one image to
// the next. What is no image is passed over; an image that cannot be read,
// and an archive that cannot be unpacked, end the pass there.
int examineEntries(Console& console) {
  d88set::PassState state;
  d88fmt::SourceEntry entry;
  while (theSource.next(theReader, theImage, entry)) {
    if (entry.verdict != d88fmt::EntryVerdict::kImage) {
      continue;
    }
    if (entry.opened != d88fmt::OpenResult::kOpened) {
      console.error(d88set::kCannotRead);
      return 1;
    }
    examineDisks(console, state);
    if (theReader.readFailed()) {
      console.error(d88set::kCannotRead);
      return 1;
    }
  }
  (void)theReader.open(nullptr);
  if (theSource.failure() != d88arc::Failure::kNone) {
    console.error(d88set::kCannotRead);
    return 1;
  }
  return console.failed() ? 1 : 0;
}

// The zeroth word as invoked, unless a terminal would not show it as it
// is: a control or bidirectional character in it would act on the
// terminal, so the usage line then names the command plainly.
const char* programName(int argc, const char* const* argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0' ||
      !d88cmdline::showsAsIs(argv[0])) {
    return "d88cut";
  }
  return argv[0];
}

}  // namespace

int runD88cut(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  Console console(out, err);
  if (argc != 2) {
    console.error(d88set::kUsage, programName(argc, argv));
    return 1;
  }
  // An archive that is not unpacked here opens as a D88, as it always has.
  switch (theSource.open(theReader, theImage, argv[1])) {
    case d88fmt::OpenResult::kOpened:
      break;
    case d88fmt::OpenResult::kCannotOpen:
      console.error(d88set::kCannotOpen);
      return 1;
    case d88fmt::OpenResult::kBroken:
    case d88fmt::OpenResult::kReadError:
      console.error(d88set::kCannotRead);
      return 1;
  }
  if (theSource.isArchive()) {
    return examineEntries(console);
  }
  d88set::PassState state;
  examineDisks(console, state);
  // The pass stopped at the read error, before the cutting line of the file
  // whose run it struck: that file is not made, those before it stay.
  if (theReader.readFailed()) {
    console.error(d88set::kCannotRead);
  }
  return console.failed() ? 1 : 0;
}

}  // namespace d88cut
