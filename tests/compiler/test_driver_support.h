// Test support for the KPX suites: a scratch directory to compile in, file helpers, and a
// whole run of the compiler with its console captured (and its dialogue input supplied).
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/kpx.h"
#include "grammar.tab.h"

namespace kpxtest {

namespace fs = std::filesystem;

// A fresh directory that becomes the current one for the test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        std::random_device rd;
        path_ =
            fs::temp_directory_path() / ("kpx-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
        old_ = fs::current_path();
        fs::current_path(path_);
    }
    ~ScratchDir() {
        kpx_reset();
        fs::current_path(old_);
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_, old_;
};

inline void write_file(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
}

inline std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool file_exists(const std::string& name) { return fs::exists(name); }

// The names in the current directory, sorted.
inline std::vector<std::string> directory_names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string read_stream(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

// Redirects the console into a temporary file (and the dialogue input from a text) while alive.
class ConsoleCapture {
public:
    explicit ConsoleCapture(const std::string& input = "") {
        out_ = std::tmpfile();
        in_ = std::tmpfile();
        std::fwrite(input.data(), 1, input.size(), in_);
        std::rewind(in_);
        g_console = out_;
        g_console_in = in_;
    }
    ~ConsoleCapture() {
        g_console = stdout;
        g_console_in = stdin;
        std::fclose(out_);
        std::fclose(in_);
    }
    std::string text() { return read_stream(out_); }

private:
    std::FILE* out_;
    std::FILE* in_;
};

// Runs KPX with the given arguments (without the program name); returns the console text.
inline std::string run_kpx(const std::vector<std::string>& args, const std::string& input = "") {
    ConsoleCapture console(input);
    std::vector<const char*> argv{"kpx"};
    for (const auto& a : args) argv.push_back(a.c_str());
    run_compiler(static_cast<int>(argv.size()), argv.data());
    return console.text();
}

// The banner every run from the command line starts with.
inline const std::string k_banner =
    "\n\n            KT-5A Language Compiler - Version 1.2\n"
    "            for the Vendal KT-5A Microprocessor Troubleshooter\n\n";

// One token read back from the lexer.
struct Lexed {
    int token;
    std::string text;  // token text with its leading blanks
};

// Starts the lexer on a source file in the current directory (after kpx_reset and the
// predefinitions), without a pre-pass.
inline void start_lexer(const std::string& name, const std::string& source) {
    write_file(name, source);
    kpx_reset();
    keywords_prepare();
    symbols_predefine();
    lexer_start(std::fopen(name.c_str(), "rb"), name);
}

// All tokens up to the end of input (at most limit).
inline std::vector<Lexed> lex_all(size_t limit = 10000) {
    std::vector<Lexed> out;
    while (out.size() < limit) {
        int t = next_token();
        if (t == 0) break;
        out.push_back({t, g_lex.token_text});
    }
    return out;
}

}  // namespace kpxtest
