/*
 * Hands runD88info to runWithArguments and returns its result as exit status.
 */
#include "cmdline/wide_main.h"
#include "info/d88info.h"

int main(int argc, char** argv) {
  return d88cmdline::runWithArguments(argc, argv, d88info::runD88info);
}
