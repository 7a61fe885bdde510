#include <cstdio>

#include "info/d88info.h"

int main(int argc, char** argv) { return d88info::runD88info(argc, argv, stdout, stderr); }
