#include "info/d88info.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cmdline/console_output.h"
#include "cmdline/options.h"
#include "cmdline/sjis_text.h"
#include "d88/d88_reader.h"
#include "formats/any_image.h"
#include "formats/path_images.h"
#include "info/image_report.h"
#include "info/join_hint.h"
#include "info/json_report.h"
#include "info/terminal_text.h"
#include "info/text_report.h"
#include "set/disk_set.h"
#include "set/pass_plan.h"
#include "set/put_plan.h"
#include "set/put_text.h"
#include "set/work_buffer.h"

#ifndef D88INFO_VERSION
#define D88INFO_VERSION "unknown"
#endif

namespace d88info {

namespace {

using d88cmdline::writeText;

constexpr char kUsage[] =
    "Usage: d88info [--json] [--map] IMAGE...\n"
    "       d88info --put FILE... IMAGE\n"
    "Shows what the disk images (D88, those --formats lists, archives) hold,\n"
    "which disks of the set d88cut recognizes in each, and what becomes of\n"
    "each of the set's files. With --put, whether each FILE fits the sectors\n"
    "d88cut cuts it from in IMAGE, and the d88put command that puts it back.\n"
    "\n"
    "  --json      print one JSON array, an object per image\n"
    "  --map       add a map of each disk: a row a track, a cell a sector\n"
    "  --put       tell what d88put would do with FILE... and IMAGE\n"
    "  --formats   list the formats read and those only named, given alone\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n";

// The kinds of one role under its heading, a line a kind.
void appendKinds(d88fmt::KindRole role, const char* heading, std::string& out) {
  size_t count = 0;
  const d88fmt::KindFacts* facts = d88fmt::kindFacts(count);
  out += heading;
  for (size_t i = 0; i < count; ++i) {
    if (facts[i].role == role) {
      std::string name = facts[i].name;
      name.resize(std::max<size_t>(name.size() + 2, 18), ' ');
      out += "  " + name + facts[i].holds + "\n";
    }
  }
}

std::string formatsText() {
  std::string out;
  appendKinds(d88fmt::KindRole::kRead, "Read (cut, reported and joined):\n", out);
  appendKinds(d88fmt::KindRole::kNamed,
              (std::string("Named only (") + d88fmt::kConvertAdvice + "):\n").c_str(), out);
  appendKinds(d88fmt::KindRole::kArchive,
              "Archives (unpacked, the images inside read in their order; ZIP and gzip in\n"
              "every build, the others where the build has the archive library):\n",
              out);
  return out;
}

// Static, as d88cut's is: a run's largest buffer, kept off the stack.
d88set::WorkBuffer theWorkBuffer;

// Writes each image's report as soon as it is made, so that a run over
// many images holds one report at a time.
class ReportWriter {
 public:
  ReportWriter(std::FILE* out, std::FILE* err, bool json) : out_(out), err_(err), json_(json) {}

  bool image(const ImageReport& report) {
    std::string text;
    if (json_) {
      text = (written_ == 0 ? "[\n" : ",\n") + toJsonElement(report);
    } else if (report.opened || !report.skipped.empty()) {
      text = (written_ == 0 ? "" : "\n") + toText(report);
    } else {
      return true;
    }
    ++written_;
    return write(text);
  }

  bool finish(const std::string& hint) {
    if (json_) {
      return write(written_ == 0 ? "[]\n" : "\n]\n");
    }
    return write(hint);
  }

 private:
  bool write(const std::string& text) {
    errno = 0;
    if (writeText(out_, text)) {
      return true;
    }
    const int error = errno;
    writeText(err_, std::string("d88info: cannot write the report: ") +
                        (error != 0 ? std::strerror(error) : "write error") + "\n");
    return false;
  }

  std::FILE* out_;
  std::FILE* err_;
  bool json_;
  size_t written_ = 0;
};

#if defined(_WIN32)
bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string utf8Of(const std::wstring& wide) {
  const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.c_str(), -1, nullptr,
                                         0, nullptr, nullptr);
  if (length <= 1) {
    return "";
  }
  std::string utf8(static_cast<size_t>(length), '\0');
  (void)WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.c_str(), -1, utf8.data(), length,
                            nullptr, nullptr);
  utf8.resize(static_cast<size_t>(length - 1));
  return utf8;
}

// Whether cmd and PowerShell find `program` (a name with its .exe) in a
// directory of PATH, whose entries may stand in double quotes.
bool onPath(const std::wstring& program) {
  std::wstring entries(32767, L'\0');
  const DWORD length =
      GetEnvironmentVariableW(L"PATH", entries.data(), static_cast<DWORD>(entries.size()));
  if (length == 0 || length >= entries.size()) {
    return false;
  }
  entries.resize(length);
  for (size_t start = 0; start <= entries.size();) {
    const size_t end = std::min(entries.find(L';', start), entries.size());
    std::wstring dir = entries.substr(start, end - start);
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') {
      dir = dir.substr(1, dir.size() - 2);
    }
    if (!dir.empty() && isFile(dir + L"\\" + program)) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// The directory of the running program, without a closing backslash.
std::wstring runningDirectory() {
  std::wstring program(32768, L'\0');
  const DWORD length =
      GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
  if (length == 0 || length >= program.size()) {
    return L"";
  }
  program.resize(length);
  const size_t slash = program.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : program.substr(0, slash);
}
#else
bool isExecutableFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Whether a shell would find `name` on PATH; an empty entry is the current
// directory.
bool onPath(const std::string& name) {
  const char* value = std::getenv("PATH");
  if (value == nullptr) {
    return false;
  }
  const std::string entries = value;
  for (size_t start = 0;;) {
    const size_t end = entries.find(':', start);
    const std::string dir = entries.substr(start, end == std::string::npos ? end : end - start);
    if (isExecutableFile((dir.empty() ? std::string(".") : dir) + "/" + name)) {
      return true;
    }
    if (end == std::string::npos) {
      return false;
    }
    start = end + 1;
  }
}

// The directory of the running program: from the system where it tells,
// else from a zeroth argument that names a path.
std::string runningDirectory(const char* argv0) {
  std::string program;
  char link[4096];
  const ssize_t length = ::readlink("/proc/self/exe", link, sizeof link);
  if (length > 0 && static_cast<size_t>(length) < sizeof link) {
    program.assign(link, static_cast<size_t>(length));
  } else if (argv0 != nullptr && std::strchr(argv0, '/') != nullptr) {
    char* real = ::realpath(argv0, nullptr);
    if (real != nullptr) {
      program = real;
      std::free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own buffer
    }
  }
  const size_t slash = program.rfind('/');
  return slash == std::string::npos || slash == 0 ? "" : program.substr(0, slash);
}
#endif

// The command `name` (d88cut, d88join) that the join hint names: the one on
// PATH by its name; else the one beside this d88info, by its path: in the
// same directory when installed (bin/d88cut), in the sibling tool/
// directory in a build tree (info/d88info, tool/d88cut); else the name, for
// the user to install.
// On Windows the same with d88cut.exe, found where cmd and PowerShell both
// look: PowerShell does not run a program of the current directory by its
// name.
std::string commandBeside(const char* argv0, const std::string& name) {
#if !defined(_WIN32)
  if (onPath(name)) {
    return name;
  }
  const std::string dir = runningDirectory(argv0);
  if (!dir.empty()) {
    std::vector<std::string> beside = {dir + "/" + name};
    const size_t up = dir.rfind('/');
    if (up != std::string::npos) {
      beside.push_back(dir.substr(0, up) + "/tool/" + name);
    }
    for (const std::string& path : beside) {
      if (isExecutableFile(path)) {
        return path;
      }
    }
  }
#else
  (void)argv0;
  const std::wstring exe = std::wstring(name.begin(), name.end()) + L".exe";
  if (onPath(exe)) {
    return name;
  }
  const std::wstring dir = runningDirectory();
  if (!dir.empty()) {
    std::vector<std::wstring> beside = {dir + L"\\" + exe};
    const size_t up = dir.find_last_of(L"\\/");
    if (up != std::wstring::npos) {
      beside.push_back(dir.substr(0, up) + L"\\tool\\" + exe);
    }
    for (const std::wstring& path : beside) {
      if (isFile(path)) {
        const std::string utf8 = utf8Of(path);
        return utf8.empty() ? name : utf8;
      }
    }
  }
#endif
  return name;
}

const char* skipReason(const d88fmt::SourceEntry& entry, std::string& nested) {
  switch (entry.verdict) {
    case d88fmt::EntryVerdict::kFolder:
      return "a folder";
    case d88fmt::EntryVerdict::kNotAnImage:
      return "not a disk image";
    case d88fmt::EntryVerdict::kNestedArchive:
      nested =
          std::string(d88fmt::kindName(entry.kind)) + " archive inside the archive: not unpacked";
      return nested.c_str();
    case d88fmt::EntryVerdict::kImage:
      break;
  }
  return "";
}

// Reports the path: the one image it is, or each entry of an archive, in
// the archive's order, as one d88cut run over the images inside. False
// when a report could not be written.
bool reportPath(d88::D88Reader& reader, ReportWriter& writer, const d88fmt::ImageSource& given,
                const ReportOptions& options, std::FILE* err, int& status,
                std::vector<JoinPart>& parts) {
  const std::string& path = given.path;
  d88fmt::PathImages source;
  d88fmt::AnyImage image;
  d88set::PassState state;
  ImageReport first;
  first.path = path;
  const d88fmt::OpenResult opened =
      given.tracks.empty() ? source.open(reader, image, path.c_str()) : image.open(reader, given);
  if (!source.isArchive()) {
    reportOpened(reader, theWorkBuffer, image, opened, first, state, options);
    (void)reader.open(nullptr);
    if (!first.opened) {
      writeText(err, "d88info: " + shownPath(path) + ": " + first.error + "\n");
      status = 1;
    }
    parts.push_back(joinPartOf(first));
    return writer.image(first);
  }
  // An archive's entries are no files that cat or d88join could be given.
  parts.push_back(JoinPart{});
  d88fmt::SourceEntry entry;
  while (source.next(reader, image, entry)) {
    ImageReport report;
    report.path = path;
    report.inArchive = true;
    report.entry = entry.name;
    report.entryNameIsUtf8 = entry.nameIsUtf8;
    std::string nested;
    report.skipped = skipReason(entry, nested);
    if (report.skipped.empty()) {
      reportOpened(reader, theWorkBuffer, image, entry.opened, report, state, options);
    }
    (void)reader.open(nullptr);
    if (report.skipped.empty() && !report.opened) {
      writeText(err, "d88info: " + shownPath(path) + ": " +
                         d88cmdline::shownEntryName(entry.name, entry.nameIsUtf8) + ": " +
                         report.error + "\n");
      status = 1;
    }
    if (!writer.image(report)) {
      return false;
    }
  }
  if (source.failure() == d88arc::Failure::kNone) {
    return true;
  }
  ImageReport failed;
  failed.path = path;
  failed.inArchive = !source.failedEntry().empty();
  failed.entry = source.failedEntry();
  failed.formatKnown = true;
  failed.format = source.kind();
  failed.error = source.failureText();
  std::string name = shownPath(path);
  if (failed.inArchive) {
    name += ": " + d88cmdline::shownEntryName(failed.entry, false);
  }
  writeText(err, "d88info: " + name + ": " + failed.error + "\n");
  status = 1;
  return writer.image(failed);
}

// What `d88info --put FILE... IMAGE` tells: for each FILE whether it fits
// (its size, its sectors present and their marks, through the plan d88put
// puts by), and the d88put command to paste when every one does. The lines
// for an image that cannot be opened or a file that cannot be read are
// those of d88put; a status of 1 says that a file does not fit.
class PutReport {
 public:
  PutReport(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

  int run(const std::vector<std::string>& paths, const std::string& d88put) {
    const std::string& image = paths.back();
    const std::vector<std::string> files(paths.begin(), paths.end() - 1);
    std::string text = "d88put into " + shownPath(image) + ":\n";
    bool fits = readFiles(files, text);
    if (!openImage(image)) {
      return 1;
    }
    plan_ = d88set::planPut(reader_, theWorkBuffer, put_);
    if (plan_.readFailed) {
      writeText(err_, "d88info: " + shownPath(image) + ": read error: " +
                          std::strerror(reader_.readError() != 0 ? reader_.readError() : EIO) +
                          "\n");
      return 1;
    }
    fits = tellPlan(text) && fits;
    text += fits ? putCommandLines(d88put, image, files)
                 : "No d88put command is shown: a file does not fit.\n";
    if (!writeText(out_, text)) {
      writeText(err_, "d88info: cannot write the report\n");
      return 1;
    }
    return fits ? 0 : 1;
  }

 private:
  // Each FILE's bytes; a line for each that cannot be put as it is.
  bool readFiles(const std::vector<std::string>& files, std::string& text) {
    bool good = true;
    for (const std::string& path : files) {
      const int32_t file = d88set::fileNamed(path);
      const std::string line = "  " + shownPath(path) + ": ";
      if (file < 0) {
        text += line + "does not fit: not one of the set's files\n";
        good = false;
        continue;
      }
      if (put_[file].bytes != nullptr || !shown_[file].empty()) {
        text += line + "does not fit: " + d88set::kSetFiles[file].name + " is given twice\n";
        good = false;
        continue;
      }
      shown_[file] = shownPath(path);
      const std::string why = d88set::readFileToPut(path.c_str(), file, input_, bytes_[file]);
      if (!why.empty()) {
        text += line;
        text += "does not fit: " + why + "\n";
        good = false;
        continue;
      }
      put_[file] = {bytes_[file].data(), static_cast<int64_t>(bytes_[file].size())};
    }
    return good;
  }

  bool openImage(const std::string& image) {
    if (any_.open(reader_, image.c_str()) == d88fmt::OpenResult::kOpened &&
        !d88fmt::isArchive(any_.kind())) {
      return true;
    }
    writeText(err_, "d88info: " + shownPath(image) + ": not an image d88put can read\n");
    return false;
  }

  bool tellPlan(std::string& text) {
    bool good = true;
    for (int32_t file = 0; file < d88set::kFileCount; ++file) {
      const d88set::PutState state = plan_.files[file].state;
      if (state == d88set::PutState::kNotGiven) {
        continue;
      }
      const std::string line = "  " + shown_[file] + ": ";
      if (state == d88set::PutState::kPut) {
        text += line + "fits: " + std::to_string(put_[file].size) +
                " bytes, every sector present: " + d88set::putPlace(plan_, file) + "\n";
      } else {
        text += line + "does not fit: " + d88set::putRefusal(plan_, file) + "\n";
        good = false;
      }
    }
    return good;
  }

  std::FILE* out_;
  std::FILE* err_;
  d88::D88Reader reader_;
  d88fmt::AnyImage any_;
  d88::ImageFile input_;
  std::vector<uint8_t> bytes_[d88set::kFileCount];
  std::string shown_[d88set::kFileCount];
  d88set::FileToPut put_[d88set::kFileCount];
  d88set::PutPlan plan_;
};

}  // namespace

int runD88info(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  if (argc == 2 && std::strcmp(argv[1], "--formats") == 0) {
    return writeText(out, formatsText()) ? 0 : 1;
  }
  const d88cmdline::Options arguments =
      d88cmdline::parseOptions(argc, argv, "--json", "--put", "--map");
  if (!arguments.wrong.empty()) {
    writeText(err, "d88info: unknown option " + shownPath(arguments.wrong) + "\n" + kUsage);
    return 2;
  }
  if (arguments.paths.empty() && !arguments.help && !arguments.version) {
    writeText(err, kUsage);
    return 2;
  }
  if (arguments.help || arguments.version) {
    errno = 0;
    if (writeText(out, arguments.help ? std::string(kUsage) : "d88info " D88INFO_VERSION "\n")) {
      return 0;
    }
    const int error = errno;
    writeText(err, std::string("d88info: cannot write standard output") +
                       (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) +
                       "\n");
    return 1;
  }
  if (arguments.second) {
    if (arguments.extra || arguments.paths.size() < 2) {
      writeText(err, kUsage);
      return 2;
    }
    // Large (two readers' blocks and the files): kept off the stack.
    static std::unique_ptr<PutReport> report;
    report = std::make_unique<PutReport>(out, err);
    return report->run(arguments.paths, commandBeside(argv[0], "d88put"));
  }
  d88::D88Reader reader;
  // A report walks every track, so it scans nearly the whole image: mapped,
  // its blocks cost a fraction of the copies that reads make of them.
  // d88info handles no SIGBUS of its own.
  reader.imageFile().mapScans(true);
  ReportWriter writer(out, err, /*json=*/arguments.extra);
  std::vector<JoinPart> parts;
  int status = 0;
  // A KryoFlux dump's track files given together are one image.
  const std::vector<d88fmt::ImageSource> sources = d88fmt::groupImagePaths(arguments.paths);
  std::vector<std::string> paths;
  ReportOptions options;
  options.map = arguments.third;
  for (const d88fmt::ImageSource& source : sources) {
    paths.push_back(source.path);
    // Each image, or archive, is its own d88cut run.
    if (!reportPath(reader, writer, source, options, err, status, parts)) {
      return 1;
    }
  }
  if (!writer.finish(parts.size() > 1 ? joinHint(parts, paths, commandBeside(argv[0], "d88cut"),
                                                 commandBeside(argv[0], "d88join"))
                                      : "")) {
    return 1;
  }
  return status;
}

}  // namespace d88info
