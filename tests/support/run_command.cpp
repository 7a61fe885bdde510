/*
 * Runs a program in a forked child, waits for it, and hands back its exit status and output. The
 * child writes its streams to files in a temporary directory, and the parent reads them after
 * waitpid, so long output cannot fill a pipe and stall the run. The child leaves through execvp or
 * _exit, never by returning into the test.
 */
#include "run_command.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "image_builder.h"
#include "temp_dir.h"

namespace d88test {

namespace {

std::vector<std::string> wrapperWords() {
  std::vector<std::string> words;
  if (const char* wrapper = std::getenv("D88CUT_TEST_WRAPPER")) {
    std::istringstream in(wrapper);
    for (std::string word; in >> word;) {
      words.push_back(word);
    }
  }
  return words;
}

void redirect(const std::string& path, int target) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::dup2(fd, target) < 0) {
    _exit(126);
  }
  ::close(fd);
}

std::string slurp(const std::string& path) {
  const Bytes bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

CommandResult runCommand(const std::string& dir, const std::vector<std::string>& argv,
                         const CommandOptions& options) {
  TempDir streams;  // outside `dir`, so that the run sees only its own files
  const std::string outPath = streams.file("stdout");
  const std::string errPath = streams.file("stderr");
  std::vector<std::string> words = options.systemTool ? std::vector<std::string>{} : wrapperWords();
  words.insert(words.end(), argv.begin(), argv.end());
  // These pointers lead into the strings of `words`, which must stay unchanged until execvp.
  std::vector<char*> args;
  args.reserve(words.size() + 1);
  for (std::string& word : words) {
    args.push_back(word.data());
  }
  args.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0) {
      _exit(126);
    }
    redirect(options.stdoutPath.empty() ? outPath : options.stdoutPath, STDOUT_FILENO);
    if (options.fileSizeLimit > 0) {
      // The write then fails with EFBIG instead of killing the process.
      (void)std::signal(SIGXFSZ, SIG_IGN);
      // Both the ignored signal and this limit outlast execvp, so they hold in the program
      // started.
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(126);
      }
    }
    // Standard output must be redirected by now: the duplicate shares its open file and offset,
    // which keeps the lines of both streams in order.
    if (options.mergeStreams) {
      ::dup2(STDOUT_FILENO, STDERR_FILENO);
    } else {
      redirect(errPath, STDERR_FILENO);
    }
    ::execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) {
    throw std::runtime_error("waitpid failed");
  }
  CommandResult result;
  // A program that exits with 3 gives 3, one killed by a signal -1. The child itself gives 126
  // when its setup fails and 127 when execvp does.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (options.stdoutPath.empty()) {
    result.out = slurp(outPath);
  }
  if (!options.mergeStreams) {
    result.err = slurp(errPath);
  }
  return result;
}

std::string binaryUnderTest(const char* variable, const char* built) {
  const char* other = std::getenv(variable);
  // A variable set to an empty string counts as unset.
  return other != nullptr && other[0] != '\0' ? other : built;
}

}  // namespace d88test
