#include "cmdline/own_window.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>

#include "cmdline/console_output.h"
#include "cmdline/shown_text.h"
#endif

namespace d88cmdline {

bool holdsWindow(unsigned long consoleProcesses, bool outputIsConsole, bool inputIsConsole) {
  return consoleProcesses == 1 && outputIsConsole && inputIsConsole;
}

#if defined(_WIN32)

namespace {

// Wine gives a program started from a Unix shell a console of its own, as
// Explorer does; that shell's window stays open, so nothing is held there.
bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool isConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// The current folder as UTF-8; empty when the system cannot tell it.
std::string currentFolder() {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) {
    return std::string();
  }
  std::wstring folder(length, L'\0');
  const DWORD written = GetCurrentDirectoryW(length, folder.data());
  if (written == 0 || written >= length) {
    return std::string();
  }
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), static_cast<int>(written),
                                        nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) {
    return std::string();
  }
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), static_cast<int>(written), utf8.data(), bytes,
                      nullptr, nullptr);
  return utf8;
}

// Until a key goes down; a window closed meanwhile ends the wait too.
void waitForKey(HANDLE input) {
  FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (ReadConsoleInputW(input, &record, 1, &read) == 0 || read == 0) {
      return;
    }
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
      return;
    }
  }
}

}  // namespace

void holdOwnWindow(const char* command, bool writesFiles) {
  DWORD processes[2];
  const DWORD count = GetConsoleProcessList(processes, 2);
  if (underWine() ||
      !holdsWindow(count, isConsole(STD_OUTPUT_HANDLE), isConsole(STD_INPUT_HANDLE))) {
    return;
  }
  std::string text = "\n";
  const std::string folder = currentFolder();
  if (writesFiles && !folder.empty()) {
    text += std::string(command) + " writes its files in " + shownPath(folder) + "\n";
  }
  text += "Press any key to close this window.\n";
  writeText(stdout, text);
  waitForKey(GetStdHandle(STD_INPUT_HANDLE));
}

#else

void holdOwnWindow(const char*, bool) {}

#endif

}  // namespace d88cmdline
