// The track files of a folder, listed by the system's directory calls.
#include <algorithm>
#include <string>
#include <vector>

#include "formats/kryoflux.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace d88fmt {

namespace {

// An empty folder gets no slash, since one would turn a relative name into a path at the root: ""
// and "a" give "a", "dumps" and "a" give "dumps/a".
std::string joined(const char* folder, const std::string& name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/'
#if defined(_WIN32)
      && path.back() != '\\'
#endif
  ) {
    path += '/';
  }
  return path + name;
}

void addIfTrack(const char* folder, const std::string& name,
                std::vector<KryoFluxTrackFile>& files) {
  KryoFluxTrackName parsed;
  if (parseKryoFluxTrackName(name, parsed)) {
    KryoFluxTrackFile file;
    file.name = name;
    file.path = joined(folder, name);
    files.push_back(file);
  }
}

}  // namespace

bool listKryoFluxFolder(const char* path, std::vector<KryoFluxTrackFile>& files) {
  files.clear();
#if defined(_WIN32)
  const std::string pattern = joined(path, "*");
  // Asks only for the length, terminating null included; 0 means failure, such as a path that is
  // not valid UTF-8.
  const int wide =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pattern.c_str(), -1, nullptr, 0);
  if (wide <= 0) {
    return false;
  }
  std::wstring widePattern(static_cast<size_t>(wide), L'\0');
  (void)MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pattern.c_str(), -1, &widePattern[0],
                            wide);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(widePattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // No match is an empty list, not a failure; any other error is one.
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // Jumps to the loop's condition, so the search still moves on to the next entry.
      continue;
    }
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, nullptr, 0, nullptr, nullptr);
    // 0 is a failed conversion and 1 is the terminating null alone, so neither leaves a name.
    if (bytes <= 1) {
      continue;
    }
    std::string name(static_cast<size_t>(bytes), '\0');
    (void)WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, &name[0], bytes, nullptr, nullptr);
    // Drops the null that the conversion wrote, which the string would otherwise count as part of
    // the name.
    name.resize(static_cast<size_t>(bytes - 1));
    addIfTrack(path, name, files);
  } while (FindNextFileW(search, &found) != 0);
  // Taken before FindClose, which may replace the last error.
  const bool listed = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
#else
  DIR* folder = opendir(path);
  if (folder == nullptr) {
    return false;
  }
  while (const dirent* entry = readdir(folder)) {
    addIfTrack(path, entry->d_name, files);
  }
  closedir(folder);
  const bool listed = true;
#endif
  // The directory calls promise no order, so sorting by name makes the result the same on each
  // system.
  std::sort(files.begin(), files.end(),
            [](const KryoFluxTrackFile& a, const KryoFluxTrackFile& b) { return a.name < b.name; });
  return listed;
}

}  // namespace d88fmt
