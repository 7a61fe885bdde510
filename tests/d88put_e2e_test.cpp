// End-to-end tests of d88put: the built program runs in a scratch
// directory; its standard output, standard error, exit status and the image
// it writes are compared as bytes, and the image is cut by the built d88cut.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/dir_files.h"
#include "support/image_builder.h"
#include "support/refusal.h"
#include "support/run_command.h"
#include "support/sample_set.h"
#include "support/scratch_run.h"
#include "support/system_tools.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;

// Runs the built d88put on images of a three-disk set and checks what it prints, what it exits
// with and what it leaves on disk. A test gets a scratch run, has the edited files and the
// argument list made for it, runs d88put, then mostly has d88cut cut the resulting out.d88 and
// compares the files by name and content. The refusal cases share one parameterized test and
// differ only in how they prepare the run and in the status and message expected. The last part
// needs the peer fixtures and is compiled only when their path is defined.
const std::string kPut = d88test::binaryUnderTest("D88PUT_TEST_BINARY", D88PUT_BINARY);
const std::string kCut = d88test::binaryUnderTest("D88CUT_TEST_BINARY", D88CUT_BINARY);

// The index into this array is the file number used throughout: kSizes runs parallel to it and
// edited() takes it, so DRIVER is 0 and MUS03 is 4. The loops that stop at 5 rely on its length.
const char* const kNames[] = {"DRIVER", "MUS00", "MUS01", "MUS02", "MUS03"};
// Each size is the file's sector count in kLines times 256 bytes. DRIVER has 5 sectors, so 5 * 256
// = 1280, and MUS03 has 42, so 42 * 256 = 10752. A change here must be matched in kLines.
const size_t kSizes[] = {1280, 4352, 3584, 3584, 10752};

// The lines of d88put for each file on a set whose disks stand in the
// usual order, without marks.
const std::map<std::string, std::string> kLines = {
    {"DRIVER", "DRIVER: disk 1 (program), track 51 R16 to track 52 R4, 5 sectors\n"},
    {"MUS00", "MUS00: disk 1 (program), track 52 R5 to track 53 R5, 17 sectors\n"},
    {"MUS01", "MUS01: disk 1 (program), track 53 R6 to track 54 R3, 14 sectors\n"},
    {"MUS02", "MUS02: disk 2 (campaign), track 14 R1 to track 14 R14, 14 sectors\n"},
    {"MUS03", "MUS03: disk 3 (map collection campaign), track 14 R14 to track 17 R7, 42 sectors\n"},
};

// Joins the lines in the order of kNames, which is the order d88put is expected to print them in
// whatever order its arguments have.
std::string allLines() {
  std::string text;
  for (const char* name : kNames) {
    text += kLines.at(name);
  }
  return text;
}

using d88test::entriesIn;
using d88test::filesIn;

// New contents for the file of index `file`, told apart by `seed`.
Bytes edited(size_t file, uint32_t seed = 77) {
  // The seed moves with the file number, so files of equal size still get different seeds: MUS01
  // uses 77 + 2 = 79 and MUS02 uses 77 + 3 = 80, both for 3584 bytes. A put that swapped the two
  // would otherwise go unnoticed.
  return d88test::pattern(seed + static_cast<uint32_t>(file), kSizes[file]);
}

// The image and edited files in in/, d88put run in work/, d88cut in cut/.
using PutRun = d88test::ScratchRun;

// d88put's arguments: `image`, OUT (out.d88), and the edited files of
// `names`, written in in/ with their contents kept in `contents`.
std::vector<std::string> putArguments(const PutRun& run, const std::string& image,
                                      const std::vector<std::string>& names,
                                      std::map<std::string, Bytes>& contents) {
  // IMAGE is at index 0 and OUT at index 1. Refusal cases overwrite arguments[1] to name another
  // OUT, so this order has to stay.
  std::vector<std::string> arguments = {image, "out.d88"};
  for (const std::string& name : names) {
    for (size_t file = 0; file < 5; ++file) {
      // A name that is not in kNames matches nothing and is dropped without an argument or an
      // entry in `contents`. Cases that need a foreign name add it through withSetAnd instead.
      if (name == kNames[file]) {
        contents[name] = edited(file);
        // The file is written from the copy kept in `contents`, so a later comparison with the cut
        // files uses exactly the bytes that were put.
        arguments.push_back(run.input(name, contents[name]));
      }
    }
  }
  return arguments;
}

// --- the sample set -------------------------------------------------------------

TEST(PutSample, EachFileAloneGoesBackAndTheOthersStay) {
  const Bytes image = d88test::sampleSetImage();
  for (size_t file = 0; file < 5; ++file) {
    // A new scratch run for each file, because d88put refuses an OUT that exists and the cut
    // directory must hold the files of this round alone.
    PutRun run(kPut, kCut);
    const std::string in = run.input("set.d88", image);
    std::map<std::string, Bytes> contents;
    std::vector<std::string> arguments = putArguments(run, in, {kNames[file]}, contents);
    const d88test::CommandResult put = run.command(arguments);
    EXPECT_EQ(put.err, "");
    EXPECT_EQ(put.out, kLines.at(kNames[file]));
    EXPECT_EQ(put.status, 0);
    // The working directory holds one file after the run, so d88put left nothing there besides
    // OUT.
    ASSERT_EQ(filesIn(run.work()).size(), 1u);
    const d88test::CommandResult cut = run.cutOut("out.d88");
    EXPECT_EQ(cut.status, 0);
    std::map<std::string, Bytes> expected;
    for (size_t other = 0; other < 5; ++other) {
      // The file that was put must come back edited, and the other four as the sample set has
      // them. The second argument of expectedFile follows the disk the file lies on in kLines: 1
      // for DRIVER, MUS00 and MUS01, 2 for MUS02 and 3 for MUS03.
      expected[kNames[other]] = other == file
                                    ? contents[kNames[file]]
                                    : d88test::expectedFile(kNames[other], other < 3    ? 1
                                                                           : other == 3 ? 2
                                                                                        : 3);
    }
    EXPECT_TRUE(filesIn(run.cut()) == expected) << kNames[file];
  }
}

TEST(PutSample, FilesAsTheyWereCutGiveTheImageBack) {
  PutRun run(kPut, kCut);
  const Bytes image = d88test::sampleSetImage();
  const std::string in = run.input("set.d88", image);
  // d88cut's files, in the working directory: put without FILE arguments.
  ASSERT_EQ(d88test::runCommand(run.work().string(), {kCut, in}).status, 0);
  // With no FILE arguments d88put looks for the five names in the current directory. Under the
  // name "keep" the DRIVER file is not found, which must be no error while the other four are
  // there.
  fs::rename(run.work() / "DRIVER", run.work() / "keep");  // one left out
  const d88test::CommandResult put = run.command({in, "out.d88"});
  EXPECT_EQ(put.err, "");
  // allLines() starts with DRIVER's line, so cutting off that line's length leaves the lines of
  // the four files that were put.
  EXPECT_EQ(put.out, allLines().substr(kLines.at("DRIVER").size()));
  EXPECT_EQ(put.status, 0);
  // The whole image must match, not just the cut files: the four files put hold the bytes that
  // were already in their sectors, and DRIVER's sectors are carried over from IMAGE.
  EXPECT_TRUE(d88test::readFile((run.work() / "out.d88").string()) == image);
}

TEST(PutSample, HelpAndVersion) {
  PutRun run(kPut, kCut);
  const d88test::CommandResult help = run.command({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the very start, so this is a test for a prefix. The
  // full usage text is compared in the refusal cases, through kUsage.
  EXPECT_EQ(help.out.rfind("Usage: d88put IMAGE OUT [FILE...]\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const d88test::CommandResult version = run.command({"--version"});
  EXPECT_EQ(version.out, "d88put " D88PUT_VERSION "\n");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(filesIn(run.work()).empty());
}

// Standard output that cannot be written (OUT is written all the same) is
// told in one line on standard error, as the other commands tell it.
TEST(PutSample, StandardOutputThatCannotBeWrittenIsTold) {
  if (!fs::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here";
  }
  d88test::CommandOptions options;
  // Every write to /dev/full fails with "No space left on device", which gives a failing standard
  // output without filling a real disk.
  options.stdoutPath = "/dev/full";
  PutRun run(kPut, kCut);
  const std::string in = run.input("set.d88", d88test::sampleSetImage());
  std::map<std::string, Bytes> contents;
  std::vector<std::string> arguments = putArguments(run, in, {"DRIVER"}, contents);
  // The three command lines share one run. That works because only the first names an OUT; a
  // second put here would be refused since out.d88 exists by then.
  for (const std::vector<std::string>& words :
       {arguments, std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"}}) {
    const d88test::CommandResult put = run.command(words, options);
    EXPECT_EQ(put.err, "d88put: cannot write standard output: No space left on device\n")
        << words[0];
    EXPECT_EQ(put.status, 1) << words[0];
  }
  // The one file is out.d88 from the put: status 1 reports the lost output and does not mean that
  // the image was withheld.
  EXPECT_EQ(filesIn(run.work()).size(), 1u);
}

// --- refusals: nothing is written -------------------------------------------------

using d88test::RefusalCase;

// Each instance takes one RefusalCase: a test name, a function that prepares the directories and
// returns the arguments, the exit status and the exact text expected on standard error.
class PutRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PutRefusal, WritesNothing) {
  PutRun run(kPut, kCut);
  d88test::expectRefusal(GetParam(), run);
}

// The set with `disk` changed, and the edited files of `names`.
std::vector<std::string> withSet(PutRun& run, const std::vector<std::string>& names,
                                 d88test::SampleDisk program = d88test::program(),
                                 d88test::SampleDisk campaign = d88test::campaign()) {
  // The contents are dropped on return, since a refused run writes no image to compare them with.
  std::map<std::string, Bytes> contents;
  return putArguments(run,
                      run.input("set.d88", d88test::image({std::move(program), std::move(campaign),
                                                           d88test::mapDisk()})),
                      names, contents);
}

// withSet's arguments, and then a file `name` of `bytes` in in/.
std::vector<std::string> withSetAnd(PutRun& run, const std::vector<std::string>& names,
                                    const std::string& name, const Bytes& bytes) {
  // The extra file comes last, after the files of `names`. With `names` empty it is the only FILE
  // argument.
  std::vector<std::string> arguments = withSet(run, names);
  arguments.push_back(run.input(name, bytes));
  return arguments;
}

// Takes the disk by value, so the change stays in the returned copy and a case can alter one
// sector of a freshly made sample disk.
d88test::SampleDisk without(d88test::SampleDisk disk, int track, int r) {
  disk.missing.insert({track, r});
  return disk;
}

// Keeps the sector on the disk but with 200 bytes of data, so the refusal is for its length and
// not for its absence.
d88test::SampleDisk shortenedAt(d88test::SampleDisk disk, int track, int r) {
  disk.shortened[{track, r}] = 200;
  return disk;
}

// Compared byte for byte with what d88put prints when it is called wrongly, so a change to the
// program's help text has to be made here too.
const std::string kUsage =
    "Usage: d88put IMAGE OUT [FILE...]\n"
    "Writes OUT, a copy of IMAGE in which each FILE's bytes stand in the\n"
    "sectors d88cut cuts it from. A FILE is known by its base name: DRIVER,\n"
    "MUS00, MUS01, MUS02 or MUS03. Without FILE, those of the five that are in\n"
    "the current directory are put. IMAGE may be of any format that d88info\n"
    "reads; OUT is a D88 image and must not exist: it is never overwritten.\n"
    "\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n";

// Status 2 goes with a wrong command line and the usage text, status 1 with a request that is well
// formed but cannot be carried out. The "no_out" case gives an empty image and still expects the
// usage, so the missing argument must be told before the image is judged.
INSTANTIATE_TEST_SUITE_P(
    Cases, PutRefusal,
    ::testing::Values(
        RefusalCase{"no_arguments", [](PutRun&) { return std::vector<std::string>{}; }, 2, kUsage},
        RefusalCase{"no_out",
                    [](PutRun& run) { return std::vector<std::string>{run.input("a.d88", {})}; }, 2,
                    kUsage},
        RefusalCase{"unknown_option",
                    [](PutRun&) {
                      // Two operands follow the option, enough for IMAGE and OUT, so the refusal
                      // can only come from -x itself.
                      return std::vector<std::string>{"-x", "a", "b"};
                    },
                    2, "d88put: unknown option -x\n" + kUsage},
        RefusalCase{"wrong_size",
                    [](PutRun& run) { return withSetAnd(run, {}, "MUS01", Bytes(3585, 1)); }, 1,
                    "d88put: ../in/MUS01: 3585 bytes, not the 3584 bytes its sectors hold\n"},
        RefusalCase{"empty_file",
                    [](PutRun& run) { return withSetAnd(run, {"MUS00"}, "DRIVER", {}); }, 1,
                    "d88put: ../in/DRIVER: 0 bytes, not the 1280 bytes its sectors hold\n"},
        RefusalCase{"no_disk_of_the_kind",
                    [](PutRun& run) {
                      std::map<std::string, Bytes> contents;
                      // The program disk could take DRIVER, but MUS02 has no disk to go to. Only
                      // MUS02 is named, and DRIVER is not written either: a put is done whole or
                      // not at all.
                      return putArguments(run,
                                          run.input("p.d88", d88test::image({d88test::program()})),
                                          {"DRIVER", "MUS02"}, contents);
                    },
                    1, "d88put: ../in/MUS02: the image holds no campaign disk\n"},
        RefusalCase{"first_sector_missing",
                    [](PutRun& run) {
                      return withSet(run, {"MUS02"}, d88test::program(),
                                     without(d88test::campaign(), 14, 1));
                    },
                    1, "d88put: ../in/MUS02: disk 2 has no sector track 14 R1\n"},
        RefusalCase{"later_sector_missing",
                    [](PutRun& run) {
                      // MUS00 runs from track 52 R5 to track 53 R5, so track 53 R2 is its 14th
                      // sector: 12 on track 52, then R1 and R2. The gap must be found past the
                      // first sector, and DRIVER, which is intact, gets no line.
                      return withSet(run, {"MUS00", "DRIVER"}, without(d88test::program(), 53, 2));
                    },
                    1, "d88put: ../in/MUS00: disk 1 has no sector track 53 R2\n"},
        RefusalCase{"sector_short",
                    [](PutRun& run) {
                      // Track 54 R1 is the 12th of MUS01's 14 sectors, after the 11 from R6 to R16
                      // on track 53.
                      return withSet(run, {"MUS01"}, shortenedAt(d88test::program(), 54, 1));
                    },
                    1,
                    "d88put: ../in/MUS01: sector track 54 R1 of disk 1 holds 200 bytes, not "
                    "256\n"},
        RefusalCase{"not_one_of_the_five",
                    [](PutRun& run) { return withSetAnd(run, {"MUS00"}, "MUS04", Bytes(3584, 1)); },
                    1,
                    "d88put: ../in/MUS04: not one of the set's files: DRIVER, MUS00, MUS01, "
                    "MUS02, MUS03\n"},
        RefusalCase{"a_name_in_other_case",
                    [](PutRun& run) { return withSetAnd(run, {}, "driver", Bytes(1280, 1)); }, 1,
                    "d88put: ../in/driver: not one of the set's files: DRIVER, MUS00, MUS01, "
                    "MUS02, MUS03\n"},
        RefusalCase{"given_twice",
                    [](PutRun& run) {
                      std::vector<std::string> arguments = withSet(run, {"MUS03"});
                      fs::create_directory(run.in() / "again");
                      // The second MUS03 goes into a directory of its own, as two files of one
                      // name cannot share in/. Its bytes equal those of the first, so the refusal
                      // rests on the base name alone.
                      d88test::writeFile((run.in() / "again" / "MUS03").string(), edited(4));
                      arguments.push_back("../in/again/MUS03");
                      return arguments;
                    },
                    1, "d88put: ../in/again/MUS03: MUS03 is given twice\n"},
        RefusalCase{"out_exists",
                    [](PutRun& run) {
                      d88test::writeFile((run.work() / "out.d88").string(), {1, 2, 3});
                      return withSet(run, {"MUS00"});
                    },
                    1, "d88put: out.d88 exists: d88put writes only a new file\n"},
        RefusalCase{"out_a_link_to_nowhere",
                    [](PutRun& run) {
                      // A link whose target is missing counts as existing. A check that follows
                      // links would find nothing there, so this case holds d88put to looking at
                      // the link itself.
                      fs::create_symlink("nowhere", run.work() / "out.d88");
                      return withSet(run, {"MUS00"});
                    },
                    1, "d88put: out.d88 exists: d88put writes only a new file\n"},
        RefusalCase{"out_names_image",
                    [](PutRun& run) {
                      std::vector<std::string> arguments = withSet(run, {"MUS00"});
                      // The path leads to IMAGE but is spelled differently from the first
                      // argument, so comparing the two strings would not be enough. The message
                      // must say that it is IMAGE, not merely that it exists.
                      arguments[1] = "../in/../in/set.d88";
                      return arguments;
                    },
                    1, "d88put: ../in/../in/set.d88 is IMAGE: d88put writes only a new file\n"},
        RefusalCase{"out_a_link_to_image",
                    [](PutRun& run) {
                      std::vector<std::string> arguments = withSet(run, {"MUS00"});
                      // The link lies in work/ and its target is resolved from there, which leads
                      // to the image in in/.
                      fs::create_symlink("../in/set.d88", run.work() / "out.d88");
                      return arguments;
                    },
                    1, "d88put: out.d88 is IMAGE: d88put writes only a new file\n"},
        RefusalCase{"no_file_in_the_directory", [](PutRun& run) { return withSet(run, {}); }, 1,
                    "d88put: no file to put: none of DRIVER, MUS00, MUS01, MUS02 and MUS03 is "
                    "in the current directory\n"},
        RefusalCase{"image_missing",
                    [](PutRun& run) {
                      std::map<std::string, Bytes> contents;
                      std::vector<std::string> arguments =
                          putArguments(run, "../in/none.d88", {"MUS00"}, contents);
                      return arguments;
                    },
                    1, "d88put: ../in/none.d88: cannot open: No such file or directory\n"},
        RefusalCase{"file_missing",
                    [](PutRun& run) {
                      std::vector<std::string> arguments = withSet(run, {});
                      // withSet was given no names, so nothing has written in/MUS00 and the path
                      // leads to no file.
                      arguments.push_back("../in/MUS00");
                      return arguments;
                    },
                    1, "d88put: ../in/MUS00: cannot open: No such file or directory\n"},
        RefusalCase{"every_reason_told",
                    [](PutRun& run) {
                      std::map<std::string, Bytes> contents;
                      // Track 53 R6 is the first sector of MUS01, and the image has no disk for
                      // MUS03. Both reasons must be told in one run instead of stopping at the
                      // first, while DRIVER, which could be put, is not mentioned.
                      return putArguments(
                          run,
                          run.input("p.d88", d88test::image({without(d88test::program(), 53, 6)})),
                          {"DRIVER", "MUS01", "MUS03"}, contents);
                    },
                    1,
                    "d88put: ../in/MUS01: disk 1 has no sector track 53 R6\n"
                    "d88put: ../in/MUS03: the image holds no map collection campaign disk\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) {
      // GoogleTest accepts only letters, digits and underscores here and needs the names to be
      // unique, so a new case has to be named accordingly.
      return std::string(param.param.name);
    });

// --- the peer fixtures ----------------------------------------------------------

#if defined(D88CUT_PEER_FIXTURES)
const fs::path kPeer = D88CUT_PEER_FIXTURES;

// Each file edited and put back into `fixture`; the cut of OUT gives the
// edited files, and the lines are `lines`.
void expectAllPut(const std::string& fixture, const std::string& lines) {
  PutRun run(kPut, kCut);
  std::map<std::string, Bytes> contents;
  // The files are given out of order on purpose: `lines` has them in the order of kNames, so the
  // report must not follow the arguments.
  std::vector<std::string> arguments = putArguments(
      run, (kPeer / fixture).string(), {"MUS03", "DRIVER", "MUS01", "MUS00", "MUS02"}, contents);
  const d88test::CommandResult put = run.command(arguments);
  EXPECT_EQ(put.err, "");
  EXPECT_EQ(put.out, lines);
  EXPECT_EQ(put.status, 0);
  const d88test::CommandResult cut = run.cutOut("out.d88");
  EXPECT_EQ(cut.err, "");
  EXPECT_EQ(cut.status, 0);
  // All five files were put, so `contents` is the complete expected result and a missing or extra
  // file in the cut fails as well.
  EXPECT_TRUE(filesIn(run.cut()) == contents) << fixture;
}

TEST(PutFixtures, SetTakesEveryFile) { expectAllPut("set.d88", allLines()); }

// The disks stand in another order here, with the program disk third, the campaign disk fifth and
// the map disk second. d88put must find each by its kind and print the number it has in this
// image.
TEST(PutFixtures, MixedTakesEveryFile) {
  expectAllPut(
      "mixed.d88",
      "DRIVER: disk 3 (program), track 51 R16 to track 52 R4, 5 sectors\n"
      "MUS00: disk 3 (program), track 52 R5 to track 53 R5, 17 sectors\n"
      "MUS01: disk 3 (program), track 53 R6 to track 54 R3, 14 sectors\n"
      "MUS02: disk 5 (campaign), track 14 R1 to track 14 R14, 14 sectors\n"
      "MUS03: disk 2 (map collection campaign), track 14 R14 to track 17 R7, 42 sectors\n");
}

// An image cut short lacks the tracks past its end: a file whose sectors
// lie there is refused, and the line says the track is missing from the
// file, where it ends, not merely that the disk has no such sector.
TEST(PutFixtures, AFileOnATrackTheImageLostIsRefusedAndTheLossNamed) {
  PutRun run(kPut, kCut);
  const Bytes hfe = d88test::readFile((kPeer / "formats" / "program.hfe").string());
  const size_t size = hfe.size() / 2;
  const std::string image =
      run.input("cut.hfe", Bytes(hfe.begin(), hfe.begin() + static_cast<ptrdiff_t>(size)));
  std::map<std::string, Bytes> contents;
  std::vector<std::string> arguments = putArguments(run, image, {"MUS00", "DRIVER"}, contents);
  // Taken after the arguments are made, since that writes the edited files into in/. The
  // comparison at the end then shows that the run changed nothing there.
  const auto in = entriesIn(run.in());
  const d88test::CommandResult put = run.command(arguments);
  const std::string lost =
      ": the track is missing from the file (cut short): the file ends at byte " +
      std::to_string(size) + "\n";
  // One line for each file, naming the first sector it lacks, although all of DRIVER's five are
  // gone. DRIVER comes first even though MUS00 was given first, so refusals follow the set's order
  // too.
  EXPECT_EQ(put.err, "d88put: ../in/DRIVER: disk 1 has no sector track 51 R16" + lost +
                         "d88put: ../in/MUS00: disk 1 has no sector track 52 R5" + lost);
  EXPECT_EQ(put.out, "");
  EXPECT_EQ(put.status, 1);
  EXPECT_TRUE(entriesIn(run.work()).empty());
  EXPECT_EQ(entriesIn(run.in()), in);
}

// The damaged dump's marks are cleared where the files go, and said so.
TEST(PutFixtures, DamagedMarksAreClearedAndTold) {
  // The count is of sectors, and only the first marked one is described. MUS02 has two, so its
  // line names track 14 R6 and ends with "...". Clearing marks is reported on standard output,
  // with standard error left empty and status 0.
  expectAllPut("damaged/damaged.d88",
               "DRIVER: disk 1 (program), track 51 R16 to track 52 R4, 5 sectors, the marks of 1 "
               "cleared (track 52 R2: status 0x10, deleted)\n"
               "MUS00: disk 1 (program), track 52 R5 to track 53 R5, 17 sectors, the marks of 1 "
               "cleared (track 52 R9: status 0xB0)\n"
               "MUS01: disk 1 (program), track 53 R6 to track 54 R3, 14 sectors, the marks of 1 "
               "cleared (track 53 R10: status 0xB0)\n"
               "MUS02: disk 2 (campaign), track 14 R1 to track 14 R14, 14 sectors, the marks of 2 "
               "cleared (track 14 R6: status 0x10, deleted, ...)\n"
               "MUS03: disk 3 (map collection campaign), track 14 R14 to track 17 R7, 42 "
               "sectors, the marks of 1 cleared (track 15 R3: status 0xB0, deleted)\n");
}

// The damaged dump's own files put back: only the marks of the sectors
// put change, to 0.
TEST(PutFixtures, DamagedFilesAsCutChangeOnlyTheMarks) {
  PutRun run(kPut, kCut);
  std::vector<std::string> arguments = {(kPeer / "damaged/damaged.d88").string(), "out.d88"};
  for (const char* name : kNames) {
    arguments.push_back((kPeer / "damaged/expected" / name).string());
  }
  ASSERT_EQ(run.command(arguments).status, 0);
  const Bytes before = d88test::readFile((kPeer / "damaged/damaged.d88").string());
  const Bytes after = d88test::readFile((run.work() / "out.d88").string());
  // Must stop the test on failure, because the loop below indexes both images by the length of
  // `before`.
  ASSERT_EQ(after.size(), before.size());
  // Six records put are marked: six status bytes and three deleted flags
  // (the good second copy of the repeated ID is not written).
  size_t changed = 0;
  for (size_t at = 0; at < before.size(); ++at) {
    if (after[at] != before[at]) {
      // The files put equal the data already in the sectors, so a changed byte can only be a mark,
      // and a mark changes only to 0.
      EXPECT_EQ(after[at], 0) << at;
      ++changed;
    }
  }
  // The six marked sectors are one each in DRIVER, MUS00, MUS01 and MUS03 and two in MUS02. Three
  // of them are deleted as well, which gives 6 + 3 = 9 bytes.
  EXPECT_EQ(changed, 9u);
}

// Each format in: OUT is a D88 that d88cut cuts into the files put.
struct FormatCase {
  const char* name;
  std::vector<std::string> fixtures;  // the program, campaign and map disks in it
  // When true, the fixture is stored under its name with .gz added and has to be unpacked before
  // the run.
  bool gzipped;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class PutFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PutFormat, GivesAD88ThatCutsIntoTheFilesPut) {
  const FormatCase& c = GetParam();
  // Runs parallel to FormatCase::fixtures: entry 0 lists the files of the program disk, entry 1
  // those of the campaign disk and entry 2 those of the map disk.
  const std::vector<std::vector<std::string>> names = {
      {"DRIVER", "MUS00", "MUS01"}, {"MUS02"}, {"MUS03"}};
  for (size_t disk = 0; disk < c.fixtures.size(); ++disk) {
    PutRun run(kPut, kCut);
    std::string image = (kPeer / "formats" / c.fixtures[disk]).string();
    if (c.gzipped) {
      // The unpacked copy is always named disk.scp, which suits the one gzipped case below.
      // Another gzipped format would need a name of its own here.
      image = d88test::gunzipped(image.append(".gz"), (run.in() / "disk.scp").string());
    }
    std::map<std::string, Bytes> contents;
    std::vector<std::string> arguments = putArguments(run, image, names[disk], contents);
    const d88test::CommandResult put = run.command(arguments);
    EXPECT_EQ(put.err, "") << c.fixtures[disk];
    EXPECT_EQ(put.status, 0) << c.fixtures[disk];
    const d88test::CommandResult cut = run.cutOut("out.d88");
    EXPECT_EQ(cut.status, 0);
    // Each fixture holds a single disk and all of that disk's files were put, so the cut must give
    // these files and no others.
    EXPECT_TRUE(filesIn(run.cut()) == contents) << c.fixtures[disk];
    // A D88: its first disk's size field is the file's size.
    const Bytes out = d88test::readFile((run.work() / "out.d88").string());
    ASSERT_GE(out.size(), 688u);
    // The field is little-endian: bytes 00 10 00 00 give 0x10 << 8 = 4096. The top byte is widened
    // before its shift, because a value of 0x80 or more shifted by 24 does not fit in an int. The
    // size check above keeps these reads inside the buffer.
    const size_t size =
        out[0x1C] | out[0x1D] << 8 | out[0x1E] << 16 | static_cast<size_t>(out[0x1F]) << 24;
    EXPECT_EQ(size, out.size()) << c.fixtures[disk];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PutFormat,
    ::testing::Values(FormatCase{"raw", {"program.2d", "campaign.2d", "map.2d"}, false},
                      FormatCase{"hfe", {"program.hfe", "campaign.hfe", "map.hfe"}, false},
                      FormatCase{"scp", {"program.scp", "campaign.scp", "map.scp"}, true}),
    [](const ::testing::TestParamInfo<FormatCase>& param) {
      return std::string(param.param.name);
    });

// The damaged flux dump: its sector with no good read is stored bad, and
// putting MUS01 over it clears that mark.
TEST(PutFixtures, DamagedFluxSectorIsClearedAndTold) {
  PutRun run(kPut, kCut);
  const std::string image = d88test::gunzipped((kPeer / "formats/program-damaged.scp.gz").string(),
                                               (run.in() / "damaged.scp").string());
  std::map<std::string, Bytes> contents;
  // Track 53 R10 is the fifth of MUS01's sectors, so putting this one file is enough to reach the
  // bad sector.
  std::vector<std::string> arguments = putArguments(run, image, {"MUS01"}, contents);
  const d88test::CommandResult put = run.command(arguments);
  EXPECT_EQ(put.err, "");
  EXPECT_EQ(put.out,
            "MUS01: disk 1 (program), track 53 R6 to track 54 R3, 14 sectors, the marks of 1 "
            "cleared (track 53 R10: status 0xB0)\n");
  EXPECT_EQ(put.status, 0);
  const d88test::CommandResult cut = run.cutOut("out.d88");
  EXPECT_EQ(cut.status, 0);
  // Only MUS01 is compared, as DRIVER and MUS00 were not put in this run.
  EXPECT_TRUE(d88test::readFile((run.cut() / "MUS01").string()) == contents["MUS01"]);
}
#endif  // D88CUT_PEER_FIXTURES

}  // namespace
