/*
 * Hands the arguments to runD88join and exits with its status.
 */
#include "cmdline/own_window.h"
#include "cmdline/wide_main.h"
#include "d88join.h"

int main(int argc, char** argv) {
  const int status = d88cmdline::runWithArguments(argc, argv, d88cut::runD88join);
  // Runs last, once the command's lines are written.
  d88cmdline::holdOwnWindow("d88join", true);
  return status;
}
