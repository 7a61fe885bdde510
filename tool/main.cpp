#include <cstdio>

#include "d88cut.h"

int main(int argc, char** argv) { return d88cut::runD88cut(argc, argv, stdout, stderr); }
