// kpx: compiles a test-language source file (.S) into a hex file (.H) for the KT-5A, and on
// request a listing (.L). Run by hand or by KAVIM, which reads its console output.
#include "compiler/kpx.h"

int main(int argc, char** argv) { return run_compiler(argc, argv); }
