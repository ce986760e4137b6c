// The machine: presenting on the headless screen, console output, running programs and the
// command processor, the printer, and the terminal restored on every way out (in a pty).
#include "pc/machine.h"

#include "pc/bios.h"
#include "pc/headless.h"
#include "pc/lpt.h"
#include "pc/video.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>

namespace {

// A file that can't be opened gives an empty string, so a missing output shows up as a failed
// comparison in the test.
std::string slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// mkdtemp fills in the X's in place, so the template must be a writable array. The return copies
// it into a string before the array goes away.
std::string scratch_dir() {
    char tmpl[] = "/tmp/kavim-machine-XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "/tmp";
}

class Machine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pc_start(pc_test_config()), 0); }
    void TearDown() override { pc_stop(); }
};

TEST_F(Machine, PresentsWhenWaitingAndAtMostEvery16msWhileOutputFlows) {
    // This first wait flushes whatever starting the machine left to show, so the base count
    // belongs to a settled screen.
    pc_service(true);
    uint64_t base = headless_presents();
    video_ram(0xB800)[0] = 'K';
    pc_service(true);
    EXPECT_EQ(headless_presents(), base + 1) << "a wait for a key presents at once";
    EXPECT_EQ(headless_frame()[0], 'K');
    pc_service(true);
    EXPECT_EQ(headless_presents(), base + 1) << "nothing changed: nothing presented";
    // Each cell takes two bytes, character first, so the doubled index touches only characters of
    // the top row. For example, i = 85 writes 'h' into column 5. The screen stays changed
    // throughout, yet the clock stands still.
    for (int i = 0; i < 500; ++i) {  // output flowing, polls in between, no time passing
        video_ram(0xB800)[2 * (i % 80)] = uint8_t('a' + i % 26);
        pc_service(false);
    }
    EXPECT_EQ(headless_presents(), base + 1) << "never once per cell";
    // The loop's changes are still pending, so once 16 ms have passed even a service call that
    // isn't waiting must show them.
    pc_advance_ms(16);
    pc_service(false);
    EXPECT_EQ(headless_presents(), base + 2);
}

TEST_F(Machine, ConsoleOutputIsTeletypedOnTheScreen) {
    // Two line feeds lead from row 0 to row 2, and the last one leaves the cursor at row 3, column
    // 0. A line feed alone must therefore also return to the left edge.
    con_write("\n\nType EXIT to return to KAVIM.\n");
    EXPECT_EQ(pc_row_text(2).substr(0, 29), "Type EXIT to return to KAVIM.");
    REGS r{};
    r.h.ah = 0x03;
    int86(0x10, &r, &r);
    EXPECT_EQ(r.h.dh, 3);
    EXPECT_EQ(r.h.dl, 0);
}

TEST_F(Machine, RunsACommandWithItsOutputInAFile) {
    std::string dir = scratch_dir();
    std::string out = dir + "/COMPILE.STS";
    video_ram(0xB800)[0] = 'C';
    uint64_t before = headless_presents();
    // The changed cell above gives the command something to present. Both output streams must
    // share one file, in order, and the exit status 3 must come back unchanged.
    EXPECT_EQ(pc_run_command({"sh", "-c", "echo out; echo err >&2; exit 3"}, out), 3);
    EXPECT_EQ(headless_presents(), before + 1) << "the screen shows before the wait";
    EXPECT_EQ(slurp(out), "out\nerr\n");
    // A shell in between would split this at the semicolon, run $(x) and redirect to y. The
    // expected text also shows that a second run replaces the file's old contents.
    EXPECT_EQ(pc_run_command({"printf", "%s|", "a b;c $(x) >y"}, out), 0);
    EXPECT_EQ(slurp(out), "a b;c $(x) >y|") << "the argument reaches the program untouched";
    EXPECT_EQ(access((dir + "/y").c_str(), F_OK), -1);
    // A missing program, an output file that can't be created and an empty argument list all give
    // -1, which no exit status from 0 to 255 can be mistaken for.
    EXPECT_EQ(pc_run_command({"/no/such/kpx", "A.S"}, out), -1);
    EXPECT_EQ(pc_run_command({"true"}, dir + "/no/such/dir/F"), -1);
    EXPECT_EQ(pc_run_command({}, out), -1);
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(Machine, CommandProcessorFromComspec) {
    const char* old = std::getenv("COMSPEC");
    // The value is copied because setenv may invalidate what getenv returned. Afterwards the old
    // pointer only tells whether the variable was set, so it is either restored or removed.
    std::string keep = old ? old : "";
    setenv("COMSPEC", "/bin/true", 1);
    EXPECT_EQ(pc_run_shell(), 0);
    setenv("COMSPEC", "/bin/false", 1);
    EXPECT_EQ(pc_run_shell(), 1);
    setenv("COMSPEC", "/no/such/shell", 1);
    EXPECT_EQ(pc_run_shell(), -1);
    if (old)
        setenv("COMSPEC", keep.c_str(), 1);
    else
        unsetenv("COMSPEC");
    // run_in_pty appends the program's name straight to this directory, so it relies on both the
    // trailing slash and the executable being there.
    std::string dir = pc_program_dir();
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(access((dir + "pc_tests").c_str(), X_OK), 0);
}

TEST_F(Machine, PrinterSinkDeviceAndPipe) {
    REGS r{};
    std::string sink;
    lpt_use_sink(&sink, LPT_READY);
    for (char c : std::string("LIST\r\n")) {
        // INT 17h returns the printer status in AH, overwriting the function number, so the
        // registers are loaded again for each character.
        r.h.ah = 0x00;
        r.h.al = uint8_t(c);
        r.x.dx = 0;
        int86(0x17, &r, &r);
        EXPECT_EQ(r.h.ah, LPT_READY);
    }
    EXPECT_EQ(sink, "LIST\r\n");
    lpt_use_sink(&sink, LPT_NOT_BUSY | LPT_OUT_OF_PAPER);
    EXPECT_TRUE(lpt_print('x') & LPT_OUT_OF_PAPER);
    EXPECT_EQ(sink, "LIST\r\n") << "nothing printed without paper";
    // Function 02h only asks for the status, and DX counts printers from 0, so 1 means the second
    // one.
    r.h.ah = 0x02;
    r.x.dx = 1;
    int86(0x17, &r, &r);
    EXPECT_TRUE(r.h.ah & LPT_TIMEOUT) << "there is no LPT2";

    std::string dir = scratch_dir();
    lpt_use_device((dir + "/lpt.out").c_str());
    for (char c : std::string("dev")) EXPECT_EQ(lpt_print(uint8_t(c)), LPT_READY);
    lpt_close();
    EXPECT_EQ(slurp(dir + "/lpt.out"), "dev");
    // A leading bar names a command to feed instead of a file to write. The result is read right
    // after lpt_close, so closing has to wait until the command has finished.
    lpt_use_device(("|tee " + dir + "/pipe.out").c_str());
    for (char c : std::string("piped")) EXPECT_EQ(lpt_print(uint8_t(c)), LPT_READY);
    lpt_close();
    EXPECT_EQ(slurp(dir + "/pipe.out"), "piped");
    lpt_use_device("/no/such/dir/lpt");
    EXPECT_EQ(lpt_print('x'), LPT_TIMEOUT | LPT_IO_ERROR);
    EXPECT_EQ(lpt_status(), LPT_TIMEOUT | LPT_IO_ERROR);
    lpt_use_device("|/no/such/spooler");
    EXPECT_EQ(lpt_print('x'), LPT_TIMEOUT | LPT_IO_ERROR) << "a missing spooler is no printer";
    lpt_use_device("|true");  // a spooler that ends without reading
    uint8_t st = LPT_READY;
    // The first characters may still be accepted, because a pipe buffers data and the command may
    // not have ended yet. The loop therefore prints until the first error, with a bound far above
    // a usual pipe's capacity.
    for (int i = 0; i < 200000 && st == LPT_READY; ++i) st = lpt_print('x');
    EXPECT_EQ(st, LPT_TIMEOUT | LPT_IO_ERROR) << "a broken pipe is an error, not the end of KAVIM";
    lpt_use_sink(nullptr);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// Runs a scenario (run_scenario below) in a fresh copy of this test program whose
// terminal (descriptor 3) is a pty; returns what it wrote, its wait status and the pty's mode
// afterwards. A fresh program, so exit() runs no other test's leftovers.
struct PtyRun {
    std::string output;  // bytes the child wrote to the terminal
    int status = 0;      // waitpid status
    termios mode{};      // terminal mode after the child ended
};

// The parent collects the terminal's output while the child runs, and acts once when READY
// appears, since only then has the machine started and taken over the terminal. After the child
// ends, it drains the rest and reads the mode.
PtyRun run_in_pty(const char* scenario, const std::string& input = "", bool send_sigint = false,
                  bool hang_up = false) {
    PtyRun run;
    // O_NOCTTY keeps the pty from becoming this program's controlling terminal. The slave can be
    // opened only after grantpt and unlockpt, and its name is copied because ptsname returns a
    // shared buffer.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    std::string slave_name = ptsname(master);
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ioctl(master, TIOCSWINSZ, &ws);
    std::string self = pc_program_dir() + "pc_tests";
    pid_t pid = fork();
    if (pid == 0) {
        close(master);  // the far end is the parent's alone, so closing it there hangs up
        int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        // Descriptor 3 is the one start_on_pty hands to the machine, and it stays open across
        // execl. The standard streams go to /dev/null so that the test framework's own output
        // doesn't mix with the recorded terminal output.
        dup2(slave, 3);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        setenv("TERM", "xterm-256color", 1);
        setenv("KAVIM_PTY_SCENARIO", scenario, 1);
        // Any one test selected, so that the environment (and with it the scenario) runs.
        execl(self.c_str(), self.c_str(), "--gtest_filter=KeyDecode.NcursesKeyNames",
              (char*)nullptr);
        // Reached only if execl fails. _exit skips the exit handlers copied from the parent, and
        // 97 differs from the scenarios' own codes: 96 for an unknown name, 98 for a failed start.
        _exit(97);
    }
    // READY stays in the collected output, so without this flag the signal and the input would be
    // sent again on every pass.
    bool sent = false;
    for (;;) {
        pollfd p = {master, POLLIN, 0};
        // The 50 ms limit lets the loop notice the end of a silent child. Reading all along keeps
        // a talkative child from blocking on a full pty.
        if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) run.output.append(buf, size_t(n));
        }
        if (!sent && run.output.find("READY") != std::string::npos) {
            if (hang_up) {  // the terminal goes away under the program
                // Nothing more can be read after this, so the mode in the result stays zero and
                // restored() can't be used on it. The child's alarm bounds the blocking wait.
                close(master);
                waitpid(pid, &run.status, 0);
                return run;
            }
            if (send_sigint) kill(pid, SIGINT);  // must be ignored
            if (!input.empty() && write(master, input.data(), input.size()) < 0) break;
            sent = true;
        }
        if (waitpid(pid, &run.status, WNOHANG) == pid) break;
    }
    // The child is gone, so nothing new will come and the poll needs no waiting time.
    for (;;) {  // what is left
        pollfd p = {master, POLLIN, 0};
        char buf[4096];
        ssize_t n;
        if (poll(&p, 1, 0) <= 0 || (n = read(master, buf, sizeof buf)) <= 0) break;
        run.output.append(buf, size_t(n));
    }
    tcgetattr(master, &run.mode);
    close(master);
    return run;
}

void start_on_pty() {
    alarm(10);  // a scenario that waits for keys that never come fails instead of hanging
    MachineConfig c;
    c.terminal_in = 3;
    c.terminal_out = 3;
    if (pc_start(c) != 0) _exit(98);
    const char* text = "READY";
    // The parent looks for these five letters in a row in the output, so they go into neighbouring
    // cells and are presented at once.
    for (int i = 0; text[i]; ++i) video_ram(0xB800)[i * 2] = uint8_t(text[i]);
    pc_present();
}

// INT 16h function 00h waits for a key and returns its scan code in AH and its character in AL.
REGS read_key() {
    REGS k{};
    k.h.ah = 0x00;
    int86(0x16, &k, &k);
    return k;
}

// Each scenario ends the process itself. The final _exit(96) is reached for an unknown name, or
// when a raised signal failed to end the program.
void run_scenario(const std::string& s) {
    start_on_pty();
    if (s == "exit") std::exit(1);
    if (s == "stop") {
        // _exit runs no exit handlers, so here pc_stop alone must restore the terminal. The "exit"
        // scenario covers the opposite case.
        pc_stop();
        _exit(1);
    }
    if (s == "term") raise(SIGTERM);
    if (s == "hup") raise(SIGHUP);
    if (s == "segv") raise(SIGSEGV);
    if (s == "abort") abort();
    if (s == "keys") {
        uint16_t first = read_key().x.ax;
        uint16_t second = read_key().x.ax;
        pc_stop();
        // 2E03h is the C key with character 3, which is Ctrl-C, and 3B00h is F1, which has no
        // character.
        _exit(first == 0x2E03 && second == 0x3B00 ? 42 : 1);
    }
    if (s == "paste") {  // 200 keys typed at once, read once they all wait in the terminal
        int waiting = 0;
        // FIONREAD reports the bytes not yet read from the terminal. The loop could look for some
        // 20 seconds, but the alarm ends the process after 10.
        for (int i = 0; i < 20000 && waiting < 200; ++i)
            if (ioctl(3, FIONREAD, &waiting) != 0 || waiting < 200) usleep(1000);
        int good = 0;
        for (int i = 0; i < 200; ++i) good += read_key().x.ax == 0x1E61;
        pc_stop();
        _exit(good == 200 ? 42 : 1);
    }
    if (s == "shell") {  // COMSPEC names a script that reports the terminal's mode
        con_write("\n\nType EXIT to return to KAVIM.\n");
        int status = pc_run_shell();
        // The repaint after the shell must come from pc_run_shell itself: from here on the row
        // begins with B, so READY can no longer be painted.
        video_ram(0xB800)[0] = 'B';
        pc_present();
        pc_stop();
        _exit(status == 0 ? 0 : 1);
    }
    if (s == "resize") {
        winsize ws{};
        ws.ws_col = 60;
        ws.ws_row = 20;
        ioctl(3, TIOCSWINSZ, &ws);
        // The signal is raised by hand because the pty isn't the controlling terminal, so changing
        // its size sends none.
        raise(SIGWINCH);
        pc_service(true);
        ws.ws_col = 80;
        ws.ws_row = 25;
        ioctl(3, TIOCSWINSZ, &ws);
        raise(SIGWINCH);
        // Only this cell changes, so finding ZEADY in the output proves that the whole word was
        // painted again and not just the new letter.
        video_ram(0xB800)[0] = 'Z';
        pc_service(true);
        pc_stop();
        _exit(0);
    }
    _exit(96);
}

// In a copy started by run_in_pty, the scenario runs before any test and ends the process.
struct PtyScenario : ::testing::Environment {
    void SetUp() override {
        if (const char* s = std::getenv("KAVIM_PTY_SCENARIO")) run_scenario(s);
    }
};
// The initialiser registers the environment before main runs, and the framework then owns the
// object. The variable exists only to make that happen.
const auto* pty_scenario = ::testing::AddGlobalTestEnvironment(new PtyScenario);

// Line editing and echo must be back on, and the output must contain the sequence that leaves the
// alternate screen.
bool restored(const PtyRun& r) {
    return (r.mode.c_lflag & ICANON) && (r.mode.c_lflag & ECHO) &&
           r.output.find("\x1b[?1049l") != std::string::npos;
}

TEST(MachineTerminal, RestoredOnNormalExitAndOnSignals) {
    struct {
        const char* scenario;
        // Zero stands for a normal exit with status 1. Otherwise it is the signal that must be
        // seen to have ended the child.
        int signal;
        const char* note;
    } ways[] = {
        {"exit", 0, "exit() without pc_stop"},
        {"stop", 0, "pc_stop"},
        {"term", SIGTERM, "SIGTERM"},
        {"hup", SIGHUP, "SIGHUP"},
        {"segv", SIGSEGV, "crash"},
        {"abort", SIGABRT, "abort"},
    };
    for (auto& w : ways) {
        PtyRun r = run_in_pty(w.scenario);
        EXPECT_TRUE(r.output.find("READY") != std::string::npos) << w.note;
        // The guard keeps the subtraction from wrapping on short output: 200 bytes are shown from
        // offset 140, 40 bytes from 0.
        EXPECT_TRUE(restored(r)) << w.note << " lflag " << r.mode.c_lflag << " tail "
                                 << testing::PrintToString(r.output.substr(
                                        r.output.size() > 60 ? r.output.size() - 60 : 0));
        if (w.signal) {
            EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == w.signal)
                << w.note << " status " << r.status;
        } else {
            EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1)
                << w.note << " status " << r.status;
        }
    }
}

TEST(MachineTerminal, ATerminalThatGoesAwayWhileAKeyIsAwaitedEndsTheProgram) {
    // Its input hangs up (no SIGHUP: the pty is not the program's controlling terminal); the
    // key wait must not sleep on for ever (the scenario's alarm would end it with SIGALRM).
    PtyRun r = run_in_pty("keys", "", false, true);
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGHUP) << "status " << r.status;
}

TEST(MachineTerminal, CtrlCIsAKeyAndSigintDoesNotKill) {
    // ESC O P is what the terminal sends for F1. The signal goes out before these bytes, so
    // reading both keys shows the program survived it.
    PtyRun r = run_in_pty("keys", "\x03\x1bOP", true);
    EXPECT_TRUE(WIFEXITED(r.status)) << "SIGINT must not end the program";
    EXPECT_EQ(WEXITSTATUS(r.status), 42) << "Ctrl-C then F1 read as keys";
    EXPECT_TRUE(restored(r));
}

TEST(MachineTerminal, APasteLargerThanTheKeyQueueLosesNothing) {
    PtyRun r = run_in_pty("paste", std::string(200, 'a'));
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 42);
    EXPECT_EQ(r.output.find('\a'), std::string::npos) << "no full-buffer beep";
}

TEST(MachineTerminal, CommandProcessorGetsTheTerminalInItsNormalMode) {
    std::string dir = scratch_dir();
    std::string script = dir + "/comspec.sh";
    // The script uses descriptor 3 because its standard streams are /dev/null. The temporary
    // stream closes at the end of the statement, so the file is complete before it is run.
    std::ofstream(script)
        << "#!/bin/sh\necho >&3; echo SHELL-MODE >&3; stty -a <&3 >&3\necho SHELL-END >&3\n";
    chmod(script.c_str(), 0755);
    setenv("COMSPEC", script.c_str(), 1);
    PtyRun r = run_in_pty("shell");
    unsetenv("COMSPEC");
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
    // A text that isn't found gives npos, the largest value, so a missing leave sequence or
    // message also fails the order checks below.
    size_t left = r.output.find("\x1b[?1049l");
    size_t msg = r.output.find("Type EXIT to return to KAVIM.");
    size_t mode = r.output.find("SHELL-MODE");
    size_t end = r.output.find("SHELL-END");
    ASSERT_NE(mode, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(left, msg) << "the message shows on the normal screen";
    EXPECT_LT(msg, mode);
    std::string stty = r.output.substr(mode, end - mode);
    // "icanon" also matches inside "-icanon", so both searches are needed: the negated form must
    // be absent and the name present.
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << "the shell gets a cooked terminal";
    EXPECT_NE(stty.find("icanon"), std::string::npos);
    EXPECT_NE(r.output.find("READY", end), std::string::npos) << "taken back and repainted";
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(MachineTerminal, ResizeRepaintsAndTooSmallShowsAMessage) {
    PtyRun r = run_in_pty("resize");
    size_t msg = r.output.find("60 x 20");
    ASSERT_NE(msg, std::string::npos);
    EXPECT_NE(r.output.find("ZEADY", msg), std::string::npos) << "repainted when large enough";
}

}  // namespace
