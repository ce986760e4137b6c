// The command processor's start for the DOS-shell item: a start-up file made for the run so
// that EXIT ends the shell, after the user's own start-up files have run.
#include "pc/command_shell.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/syscalls.h"

extern char** environ;

namespace {

enum class Flavour { Other, Bash, PosixEnv };

// Shells that read $ENV when interactive, by program name.
const char* const env_shells[] = {"sh",   "dash",  "ash",  "ksh", "ksh93",
                                  "mksh", "pdksh", "posh", "yash"};

// EXIT as COMMAND.COM's users type it.
constexpr const char* EXIT_FUNCTION = "EXIT() { exit \"$@\"; }\n";
constexpr const char* FILE_HEAD =
    "# Made by kavim for the shell of its DOS-shell item; removed when that shell ends.\n";

Flavour flavour_of(const std::string& program) {
    std::string name = program.substr(program.rfind('/') + 1);
    if (name == "bash") return Flavour::Bash;
    for (const char* s : env_shells)
        if (name == s) return Flavour::PosixEnv;
    return Flavour::Other;
}

// text in single quotes for the shell: 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// This program's environment, less the variable name (nullptr: all of it).
std::vector<std::string> environment_without(const char* name) {
    std::vector<std::string> env;
    size_t n = name ? std::strlen(name) : 0;
    for (char** e = environ; e && *e; ++e)
        if (!name || std::strncmp(*e, name, n) != 0 || (*e)[n] != '=') env.emplace_back(*e);
    return env;
}

// Writes text to a new file of its own in dir; its path, or "" when none could be written.
std::string write_new_file(const std::string& dir, const std::string& text) {
    for (int i = 0; i < 100; ++i) {
        std::string path =
            dir + "/kavim-comspec-" + std::to_string(::getpid()) + "-" + std::to_string(i) + ".rc";
        int fd = sys().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return "";
        }
        bool ok = sys().write(fd, text.data(), text.size()) == ssize_t(text.size());
        ok = sys().close(fd) == 0 && ok;
        if (ok) return path;
        sys().unlink(path.c_str());
        return "";
    }
    return "";
}

}  // namespace

ShellStart shell_start_prepare(const std::string& program, const std::string& tmp_dir) {
    ShellStart s;
    s.argv = {program};
    s.env = environment_without(nullptr);
    Flavour f = flavour_of(program);
    if (f == Flavour::Other) return s;
    std::string dir = tmp_dir;
    if (dir.empty()) {
        const char* t = std::getenv("TMPDIR");
        dir = t && *t ? t : "/tmp";
    }
    std::string text = FILE_HEAD;
    if (f == Flavour::Bash) {
        // What an interactive bash reads when not told otherwise, then EXIT.
        text += "[ -r /etc/bash.bashrc ] && . /etc/bash.bashrc\n"
                "[ -r \"$HOME/.bashrc\" ] && . \"$HOME/.bashrc\"\n";
    } else {
        // The user's ENV back for the shells started from this one, and its file run.
        const char* user_env = std::getenv("ENV");
        if (user_env)
            text += "ENV=" + quoted(user_env) +
                    "; export ENV\n"
                    "if [ -n \"$ENV\" ] && [ -r \"$ENV\" ]; then . \"$ENV\"; fi\n";
        else
            text += "unset ENV\n";
    }
    text += EXIT_FUNCTION;
    s.rc_file = write_new_file(dir, text);
    if (s.rc_file.empty()) return s;
    if (f == Flavour::Bash) {
        s.argv = {program, "--rcfile", s.rc_file};
    } else {
        s.env = environment_without("ENV");
        s.env.push_back("ENV=" + s.rc_file);
    }
    return s;
}

void shell_start_done(const ShellStart& start) {
    if (!start.rc_file.empty()) sys().unlink(start.rc_file.c_str());
}
