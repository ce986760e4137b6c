// Starting a host program for the machine: the printer pipe's spooler, a command run with its
// output in a file, the command processor. One place forks and execs, so every caller gets the
// same signal reset and the same report of a program that could not be started.
//
// How this works: the child puts the given descriptors on its standard input, output and error,
// sets the signals the program ignores or catches back to their defaults, and execs the program
// (looked up on PATH; no shell is involved). An exec failure comes back to the parent through a
// close-on-exec pipe, so "no such program" is told apart from a program that ran and failed.
#pragma once
#include <sys/types.h>
#include <string>
#include <vector>

constexpr int PROCESS_KEEP = -1;  // the child keeps the program's own descriptor
constexpr int PROCESS_NULL = -2;  // the child gets /dev/null there

// Starts argv[0] with the three descriptors (a descriptor, PROCESS_KEEP or PROCESS_NULL) and
// env as its whole environment ("NAME=value" each; nullptr: this program's own).
// Returns the child's pid, or -1 when argv is empty, the fork fails or the program cannot be
// executed (that child is already reaped). Never waits for a started child.
pid_t process_start(const std::vector<std::string>& argv, int in_fd, int out_fd, int err_fd,
                    const std::vector<std::string>* env = nullptr);

// Sets an environment variable of this program, which the programs it starts inherit.
void process_setenv(const std::string& name, const std::string& value);
