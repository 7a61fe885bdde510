/* Runs its one argument as a Windows command line, as it is, and exits
 * with the status of what it ran: a program that PowerShell starts gets
 * its command line built this way, which a Unix shell cannot hand Wine. */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fputs("usage: command-line.exe COMMAND_LINE\n", stderr);
    return 2;
  }
  STARTUPINFOW startup;
  PROCESS_INFORMATION process;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  if (!CreateProcessW(NULL, argv[1], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    fprintf(stderr, "command-line.exe: cannot start: error %lu\n", GetLastError());
    return 2;
  }
  DWORD status = 1;
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &status);
  return (int)status;
}
