#include "d88cut.h"

#include <cstring>

#include "cmdline/console_output.h"
#include "cmdline/shown_text.h"
#include "console.h"
#include "cut_file.h"
#include "d88/d88_reader.h"
#include "formats/any_image.h"
#include "formats/path_images.h"
#include "set/disk_set.h"
#include "set/messages.h"
#include "set/pass_plan.h"
#include "set/work_buffer.h"

#ifndef D88CUT_VERSION
#define D88CUT_VERSION "unknown"
#endif

namespace d88cut {

namespace {

// What -h and --help print; the usage line of a wrong command line stays
// d88set::kUsage.
constexpr char kHelp[] =
    "Usage: d88cut IMAGE\n"
    "Cuts the files DRIVER, MUS00, MUS01, MUS02 and MUS03 of the disk set out of\n"
    "the disk image IMAGE into the current directory. IMAGE is a D88 image, or\n"
    "a disk in another format that d88info reads. A file named like an option\n"
    "is given as ./NAME.\n"
    "\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n";

// The image stays open until the next run or the end of the process; a
// disk decoded from another format stays in `theImage`, where the reader
// reads it.
d88::D88Reader theReader;
d88fmt::AnyImage theImage;
d88fmt::PathImages theSource;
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

// The help or the version, when the one argument asks for it; null
// otherwise. Only these words: any other is an image's name, as ever.
const char* answerFor(const char* argument) {
  if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
    return kHelp;
  }
  if (std::strcmp(argument, "--version") == 0) {
    return "d88cut " D88CUT_VERSION "\n";
  }
  return nullptr;
}

}  // namespace

int runD88cut(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  Console console(out, err);
#if defined(_WIN32)
  // The lines are Shift_JIS bytes; a console is given the characters they
  // spell, which it shows whatever its code page. Elsewhere they go as
  // bytes, through the stream alone.
  console.writeLinesWith(d88cmdline::writeShiftJisText);
#endif
  if (argc != 2) {
    console.error(d88set::kUsage, programName(argc, argv));
    return 1;
  }
  if (const char* answer = answerFor(argv[1])) {
    console.print("%s", answer);
    console.tellFailedPrint("d88cut");
    return console.failed() ? 1 : 0;
  }
  // An archive that is not unpacked here opens as a D88, as it always has.
  switch (theSource.open(theReader, theImage, argv[1])) {
    case d88fmt::OpenResult::kOpened:
      break;
    case d88fmt::OpenResult::kCannotOpen:
      console.error(d88set::kCannotOpen);
      return 1;
    // A file of a format these tools only name is no D88 anyone meant:
    // d88cut says it cannot read it, as it does a broken image.
    case d88fmt::OpenResult::kBroken:
    case d88fmt::OpenResult::kReadError:
    case d88fmt::OpenResult::kNotRead:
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
