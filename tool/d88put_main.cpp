/*
 * Process entry around runD88put, whose result becomes the exit status.
 */
#include "cmdline/own_window.h"
#include "cmdline/wide_main.h"
#include "d88put.h"

int main(int argc, char** argv) {
  // Kept until the window hold is over.
  const int status = d88cmdline::runWithArguments(argc, argv, d88cut::runD88put);
  d88cmdline::holdOwnWindow("d88put", true);
  return status;
}
