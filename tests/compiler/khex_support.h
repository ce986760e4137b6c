// Support for the khex suites: run khex's commands on a text in the scratch directory and
// get back their exit status, report and messages.
#pragma once

#include <cstdio>
#include <string>

#include "compiler/khex.h"
#include "test_codegen_support.h"

namespace kpxtest {

struct KhexRun {
    int status = -1;
    std::string out;  // the report (show, check) or the source (source without -o)
    std::string err;  // messages
};

enum class KhexCommand { check, show, source };

// Writes hex as in.h in the current (scratch) directory and runs one command on it.
inline KhexRun run_khex(KhexCommand command, const std::string& hex) {
    write_file("in.h", hex);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    KhexRun r;
    switch (command) {
    case KhexCommand::check: r.status = khex_check({"in.h"}, out, err); break;
    case KhexCommand::show: r.status = khex_show("in.h", out, err); break;
    case KhexCommand::source: r.status = khex_source("in.h", "", out, err); break;
    }
    r.out = read_stream(out);
    r.err = read_stream(err);
    std::fclose(out);
    std::fclose(err);
    return r;
}

}  // namespace kpxtest
