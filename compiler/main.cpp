// kpx: compiles a test-language source file into a hex file for the KT-5A.
#include <cstdio>
int main() { std::puts("usage: kpx [options] source[.S]"); return 0; }
