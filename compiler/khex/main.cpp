// khex: reads a KT-5A hex file (.H) back: check its records, show what it holds, or recover
// test-language source that kpx compiles to the same file.
#include "compiler/khex.h"

int main(int argc, char** argv) { return khex_main(argc, argv); }
