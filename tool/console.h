// Standard output and standard error of one run, and whether the run has
// failed so far.
#ifndef D88CUT_CONSOLE_H
#define D88CUT_CONSOLE_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#if defined(__GNUC__)
#define D88CUT_PRINTF(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))
#else
#define D88CUT_PRINTF(format_index, first_argument)
#endif

namespace d88cut {

class Console {
 public:
  // Writes `length` bytes of `text` to `stream` whole and flushes it; false
  // on a failed write.
  using LineWriter = bool (*)(std::FILE* stream, const char* text, size_t length);

  Console(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

  // Lines go through `writer` once formatted, not to the stream as bytes:
  // the lines of d88join (UTF-8) and of d88cut (Shift_JIS) reach a Windows
  // console as wide characters so.
  void writeLinesWith(LineWriter writer) { writer_ = writer; }

  // A line on standard output. Each is flushed at once, so that lines keep
  // their order with error lines when both streams go to one file.
  void print(const char* format, ...) D88CUT_PRINTF(2, 3);
  // A line on standard error that makes the run fail.
  void error(const char* format, ...) D88CUT_PRINTF(2, 3);
  // A line on standard error that leaves the run's result alone.
  void warn(const char* format, ...) D88CUT_PRINTF(2, 3);

  // True once an error was reported or standard output could not be
  // written (a full disk behind a redirection, say).
  bool failed() const { return failed_; }
  // The system's reason (errno) the first line on standard output could
  // not be written; 0 while every one was, or where the system gave none.
  int printError() const { return printError_; }
  // After the run's last line: where standard output could not be
  // written, says so in one line on standard error, as "PROGRAM: cannot
  // write standard output: REASON".
  void tellFailedPrint(const char* program);

 private:
  bool write(std::FILE* stream, const char* format, std::va_list arguments);

  std::FILE* out_;
  std::FILE* err_;
  LineWriter writer_ = nullptr;
  bool failed_ = false;
  bool printFailed_ = false;
  int printError_ = 0;
};

}  // namespace d88cut

#endif  // D88CUT_CONSOLE_H
