// A command started from Explorer (an image dropped on it, or a
// double-click) runs in a console window of its own, which Windows closes
// the moment the command ends: its lines would flash past unread. So such
// a run says where it worked and waits for a key before it ends. A run
// from cmd or PowerShell shares their console, and a redirected one writes
// to no window: neither waits.
#ifndef CMDLINE_OWN_WINDOW_H
#define CMDLINE_OWN_WINDOW_H

namespace d88cmdline {

// Whether a run keeps its window open: the console holds no process but
// this one (`consoleProcesses`, as the system counts those attached to
// it), and both standard output and standard input are that console.
bool holdsWindow(unsigned long consoleProcesses, bool outputIsConsole, bool inputIsConsole);

// On Windows, when holdsWindow says so for this process: names the current
// folder (as where `command` writes its files, when `writesFiles`) and
// waits for a key. Elsewhere, nothing.
void holdOwnWindow(const char* command, bool writesFiles);

}  // namespace d88cmdline

#endif  // CMDLINE_OWN_WINDOW_H
