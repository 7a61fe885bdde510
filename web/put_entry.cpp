// The page's entry for putting edited files back: the same plan d88put
// puts by (set/put_plan.h), over the image and the files the worker
// mounts, and the new image in D88 form kept for the page to download.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "d88/d88_reader.h"
#include "d88/image_file.h"
#include "formats/any_image.h"
#include "set/disk_set.h"
#include "set/put_plan.h"
#include "set/put_text.h"
#include "set/work_buffer.h"

namespace {

using json = nlohmann::ordered_json;

// The largest image the page writes anew: its bytes are held whole.
constexpr int64_t kLargestPut = INT32_MAX;

struct PutState {
  d88::D88Reader reader;
  d88fmt::AnyImage image;
  d88::ImageFile input;
  d88set::WorkBuffer buffer;
  std::vector<uint8_t> contents[d88set::kFileCount];
  d88set::FileToPut files[d88set::kFileCount];
  std::string names[d88set::kFileCount];
  std::vector<uint8_t> out;
  std::string text;
};

PutState thePut;

// The edited files, one path a line: an error line for each that cannot
// be put as it is.
void readEdits(const std::string& paths, json& errors) {
  size_t start = 0;
  while (start < paths.size()) {
    const size_t end = std::min(paths.find('\n', start), paths.size());
    const std::string path = paths.substr(start, end - start);
    start = end + 1;
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int32_t file = d88set::fileNamed(path);
    if (file < 0) {
      errors.push_back(name + ": not one of the set's files: DRIVER, MUS00, MUS01, MUS02, MUS03");
    } else if (thePut.files[file].bytes != nullptr || !thePut.names[file].empty()) {
      errors.push_back(name + ": " + d88set::kSetFiles[file].name + " is given twice");
    } else {
      thePut.names[file] = name;
      const std::string why =
          d88set::readFileToPut(path.c_str(), file, thePut.input, thePut.contents[file]);
      if (!why.empty()) {
        errors.push_back(name + ": " + why);
      } else {
        thePut.files[file] = {thePut.contents[file].data(),
                              static_cast<int64_t>(thePut.contents[file].size())};
      }
    }
  }
}

// The image with the files put, block by block as d88put writes it.
bool writeOut(const d88set::PutPlan& plan) {
  d88::ImageFile& file = thePut.reader.imageFile();
  const int64_t size = file.size();
  if (size < 0 || size > kLargestPut) {
    return false;
  }
  thePut.out.resize(static_cast<size_t>(size));
  if (!file.readExactAt(0, thePut.out.data(), thePut.out.size())) {
    return false;
  }
  d88set::applyPut(plan, thePut.files, 0, thePut.out.data(), thePut.out.size());
  return true;
}

}  // namespace

extern "C" {

// Puts the files at `edits` (paths, one a line) back into the image at
// `image` and returns what came of it: {"ok", "lines" (a line per file
// put, as d88put prints it), "errors" (a line per refusal)}. When ok, the
// new image's bytes are d88webPutData's, d88webPutLength of them.
const char* d88webPut(const char* image, const char* edits) {
  PutState& put = thePut;
  put.out.clear();
  for (int32_t file = 0; file < d88set::kFileCount; ++file) {
    put.contents[file].clear();
    put.files[file] = {};
    put.names[file].clear();
  }
  json errors = json::array();
  json lines = json::array();
  readEdits(edits, errors);
  if (errors.empty()) {
    const d88fmt::OpenResult opened = put.image.open(put.reader, image);
    if (opened != d88fmt::OpenResult::kOpened || d88fmt::isArchive(put.image.kind())) {
      errors.push_back(std::string(image) + ": not an image d88put can read");
    } else {
      const d88set::PutPlan plan = d88set::planPut(put.reader, put.buffer, put.files);
      for (int32_t file = 0; file < d88set::kFileCount; ++file) {
        const d88set::PutState state = plan.files[file].state;
        if (state == d88set::PutState::kPut) {
          lines.push_back(std::string(d88set::kSetFiles[file].name) + ": " +
                          d88set::putPlace(plan, file));
        } else if (state != d88set::PutState::kNotGiven) {
          errors.push_back(put.names[file] + ": " + d88set::putRefusal(plan, file));
        }
      }
      if (plan.readFailed) {
        errors.push_back(std::string(image) + ": read error");
      } else if (errors.empty() && !writeOut(plan)) {
        errors.push_back(std::string(image) + ": too large for the page to write anew");
      }
    }
    (void)put.reader.open(nullptr);
  }
  const bool ok = errors.empty();
  if (!ok) {
    put.out.clear();
    lines = json::array();
  }
  put.text = json{{"ok", ok}, {"lines", std::move(lines)}, {"errors", std::move(errors)}}.dump(
      -1, ' ', false, json::error_handler_t::replace);
  return put.text.c_str();
}

const uint8_t* d88webPutData() { return thePut.out.data(); }

int32_t d88webPutLength() { return static_cast<int32_t>(thePut.out.size()); }

}  // extern "C"
