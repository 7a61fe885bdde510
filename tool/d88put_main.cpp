#include "cmdline/wide_main.h"
#include "d88put.h"

int main(int argc, char** argv) {
  return d88cmdline::runWithArguments(argc, argv, d88cut::runD88put);
}
