// Three scratch directories for a command run as a user runs it: its
// inputs in in/, the command in work/, and d88cut in cut/ over what the
// command wrote, so that each directory holds exactly what its program made.
#ifndef D88_TESTS_SCRATCH_RUN_H
#define D88_TESTS_SCRATCH_RUN_H

#include <filesystem>
#include <string>
#include <vector>

#include "image_builder.h"
#include "run_command.h"
#include "temp_dir.h"

namespace d88test {

class ScratchRun {
 public:
  // `program` is the command under test, `cutter` the d88cut that cuts
  // what it wrote.
  ScratchRun(std::string program, std::string cutter);

  std::filesystem::path in() const { return root_.path() / "in"; }
  std::filesystem::path work() const { return root_.path() / "work"; }
  std::filesystem::path cut() const { return root_.path() / "cut"; }

  // Bytes written as an input named `name` in in/; returns the path the
  // command is given, relative to work/.
  std::string input(const std::string& name, const Bytes& bytes) const;

  // The command run in work/ with `arguments`.
  CommandResult command(const std::vector<std::string>& arguments,
                        const CommandOptions& options = {}) const;
  // d88cut run in cut/ on the file `name` of work/.
  CommandResult cutOut(const std::string& name) const;

 private:
  TempDir root_;
  std::string program_;
  std::string cutter_;
};

// `program` followed by `arguments`: the argv of a run.
std::vector<std::string> argvOf(const std::string& program,
                                const std::vector<std::string>& arguments);

}  // namespace d88test

#endif  // D88_TESTS_SCRATCH_RUN_H
