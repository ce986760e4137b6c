// How the command processor of the DOS-shell item is started: as COMMAND.COM it ends on EXIT
// in capitals as well as on exit, since KAVIM tells the user to "Type EXIT to return".
//
// How this works: the shells that read a start-up file named on their command line or in ENV
// get one made for this run, which first runs the user's own start-up files, just as the shell
// would have, and then defines EXIT as a function that calls exit. The user's files are never
// changed. bash reads its interactive start-up file from --rcfile (the made file runs
// /etc/bash.bashrc and ~/.bashrc); sh, dash, ash, ksh and the like read $ENV when interactive
// (the made file puts the user's ENV back for the shells started from it and runs that file).
// Any other program (zsh, fish, a DOS-minded COMSPEC) is started as it is.
//
// Contract:
//   shell_start_prepare - the argv and the environment to start program with; rc_file names
//                         the made file ("" when none was made: another program, or no file
//                         could be written: then the shell simply starts without EXIT).
//   shell_start_done    - removes the made file (after the shell has ended).
#pragma once
#include <string>
#include <vector>

struct ShellStart {
    std::vector<std::string> argv;  // the program and its arguments
    std::vector<std::string> env;   // the child's whole environment, "NAME=value" each
    std::string rc_file;            // the start-up file made for it, or ""
};

// tmp_dir: where the start-up file goes ("" = $TMPDIR, else /tmp).
ShellStart shell_start_prepare(const std::string& program, const std::string& tmp_dir = "");
void shell_start_done(const ShellStart& start);
