/*
 * Runs d88info on its arguments and returns its status once holdOwnWindow is done.
 */
#include "cmdline/own_window.h"
#include "cmdline/wide_main.h"
#include "info/d88info.h"

int main(int argc, char** argv) {
  const int status = d88cmdline::runWithArguments(argc, argv, d88info::runD88info);
  d88cmdline::holdOwnWindow("d88info", false);
  return status;
}
