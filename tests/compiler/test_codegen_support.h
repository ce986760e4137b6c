// Support for the code-generation suites: compile a source text in a scratch directory and
// get back the console text after "compiling ...", the hex file (if it was kept) and the
// listing, with the fixed records that every file holds.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_driver_support.h"

namespace kpxtest {

// The setup block of a file without SETUP, ADDRESS SPACE or FORCELN, with its line ends.
inline const std::string k_default_setup =
    ":01EFF0\r\n:020002\r\n:0D000D\r\n"
    ":0E000000000000000000000000000000000000000000000000000000000E\r\n"
    ":0F000000000000000000000000000000000000000000000000000000000F\r\n"
    ":050000000005\r\n:060000000006\r\n";

struct Compiled {
    std::string console;  // everything after "compiling ...\n\n" (all of it when absent)
    std::string full_console;
    bool hex_kept = false;
    std::string hex;  // the hex file as written (CR LF line ends)
    std::string listing;
};

// Lines joined with CR LF, each line ended.
inline std::string crlf_lines(const std::string& text_with_lf) {
    std::string out;
    for (char c : text_with_lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    return out;
}

// Compiles source (written as t.s) with the given options; extra files are written first.
inline Compiled compile_source(const std::string& source,
                               const std::vector<std::string>& options = {},
                               const std::vector<std::pair<std::string, std::string>>& files = {}) {
    ScratchDir dir;
    for (const auto& f : files) write_file(f.first, f.second);
    write_file("t.s", source);
    std::vector<std::string> args = options;
    args.push_back("t.s");
    Compiled c;
    c.full_console = run_kpx(args);
    const std::string marker = "compiling ...\n\n";
    size_t at = c.full_console.find(marker);
    c.console =
        at == std::string::npos ? c.full_console : c.full_console.substr(at + marker.size());
    c.hex_kept = file_exists("t.h");
    if (c.hex_kept) c.hex = read_file("t.h");
    if (file_exists("t.l")) c.listing = read_file("t.l");
    return c;
}

// The hex file expected for programs after the default setup block: records given one per
// line with LF, the end line added.
inline std::string with_default_setup(const std::string& records) {
    return k_default_setup + crlf_lines(records) + ":00\r\n";
}

// Compiles source and expects the hex file kept, byte for byte, and the console text.
inline void expect_hex_kept(const std::string& source, const std::string& hex,
                            const std::string& console) {
    auto out = compile_source(source);
    ASSERT_TRUE(out.hex_kept) << out.console;
    EXPECT_EQ(out.hex, hex);
    EXPECT_EQ(out.console, console);
}

// Compiles source and expects the console text and no hex file left.
inline void expect_hex_removed(const std::string& source, const std::string& console) {
    auto out = compile_source(source);
    EXPECT_FALSE(out.hex_kept);
    EXPECT_EQ(out.console, console);
}

}  // namespace kpxtest
