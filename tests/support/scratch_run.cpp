/*
 * Sets up the directories and argument vectors with which runCommand starts the program under test
 * and the cutter. Files pass between them by relative paths: input() returns a ../in/ path that
 * holds from work/, and cutOut() reads ../work/ from cut/.
 */
#include "scratch_run.h"

#include <utility>

namespace d88test {

namespace fs = std::filesystem;

ScratchRun::ScratchRun(std::string program, std::string cutter)
    : program_(std::move(program)), cutter_(std::move(cutter)) {
  // The root is new for each ScratchRun, so none of these exists yet.
  for (const char* dir : {"in", "work", "cut"}) {
    fs::create_directory(root_.path() / dir);
  }
}

std::string ScratchRun::input(const std::string& name, const Bytes& bytes) const {
  writeFile((in() / name).string(), bytes);
  return "../in/" + name;
}

CommandResult ScratchRun::command(const std::vector<std::string>& arguments,
                                  const CommandOptions& options) const {
  return runCommand(work().string(), argvOf(program_, arguments), options);
}

CommandResult ScratchRun::cutOut(const std::string& name) const {
  return runCommand(cut().string(), {cutter_, "../work/" + name});
}

std::vector<std::string> argvOf(const std::string& program,
                                const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

}  // namespace d88test
