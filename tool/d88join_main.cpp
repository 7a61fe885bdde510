/*
 * Passes the command line and runD88join to runWithArguments, whose result becomes the exit
 * status.
 */
#include "cmdline/wide_main.h"
#include "d88join.h"

int main(int argc, char** argv) {
  return d88cmdline::runWithArguments(argc, argv, d88cut::runD88join);
}
