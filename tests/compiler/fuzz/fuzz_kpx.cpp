// libFuzzer harness over the whole KPX compiler: each input is a source file, compiled with a
// listing, every listing option and the GNU-form diagnostics, the console thrown away.
// Crashes, hangs, sanitizer reports and leaks are what it looks for; the compiler's own
// messages are expected.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/kpx.h"

namespace {

// Inputs are compiled in a private directory, so INCLUDE can only reach the input itself.
void enter_scratch_directory() {
    static bool done = false;
    if (done) return;
    done = true;
    char pattern[] = "/tmp/kpx-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enter_scratch_directory();
    std::FILE* source = std::fopen("fuzz.s", "wb");
    if (source == nullptr) std::abort();
    std::fwrite(data, 1, size, source);
    std::fclose(source);

    static std::FILE* null_console = std::fopen("/dev/null", "w");
    g_console = null_console;
    g_console_in = null_console;
    g_diagnostics = null_console;
    const char* argv[] = {"kpx",    "-isda", "--diagnostics=gnu", "-h", "fuzz.h", "-l",
                          "fuzz.l", "fuzz.s"};
    run_compiler(static_cast<int>(sizeof argv / sizeof argv[0]), argv);
    return 0;
}
