// The shared host-device opener on real ptys: exclusive raw open and release of a named tty,
// every step of it failing in turn (message, errno, nothing left open or locked), and pty
// creation with a raw slave.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/hostdev.h"
#include "host/syscalls.h"
#include "support/line_pty.h"

namespace {

// Whether another program could take the device now: no TIOCEXCL and no flock on it.
bool free_for_others(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    int excl = 1;
    bool free = ioctl(fd, TIOCGEXCL, &excl) == 0 && excl == 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

termios settings_of(const std::string& path) {
    termios t{};
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        tcgetattr(fd, &t);
        close(fd);
    }
    return t;
}

void expect_raw(const termios& t, const char* what) {
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u) << what;
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK), 0u)
        << what;
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << what;
    EXPECT_EQ(t.c_cflag & (CRTSCTS | HUPCL), 0u) << what;
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD)) << what;
    EXPECT_EQ(t.c_cc[VMIN], 0) << what;
    EXPECT_EQ(t.c_cc[VTIME], 0) << what;
}

struct HostDevTest : ::testing::Test {
    PtyPeer peer;  // holds the master, so the slave (the "device" opened) stays
    std::string slave = peer.slave_path();
    void SetUp() override {
        ASSERT_TRUE(peer.ok()) << "no pty available";
        sys_reset();
    }
    void TearDown() override { sys_reset(); }
};

TEST_F(HostDevTest, OpensRawAndExclusiveAndReleaseGivesTheSettingsBack) {
    // The device as another program left it: cooked, echoing, with XON/XOFF and a hang-up on close.
    int fd0 = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd0, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(fd0, &before), 0);
    before.c_lflag |= ECHO | ICANON;
    before.c_iflag |= IXON | IXOFF | ICRNL;
    before.c_cflag |= HUPCL;
    ASSERT_EQ(tcsetattr(fd0, TCSANOW, &before), 0);
    close(fd0);

    termios saved{};
    int err = -1;
    std::string message = "unset";
    int fd = hostdev_open_tty(slave, &saved, &err, &message);
    ASSERT_GE(fd, 0) << message;
    EXPECT_EQ(err, 0);
    EXPECT_EQ(message, "");
    termios now{};
    ASSERT_EQ(tcgetattr(fd, &now), 0);
    expect_raw(now, "after the open");
    EXPECT_FALSE(free_for_others(slave));

    termios second_saved{};
    EXPECT_EQ(hostdev_open_tty(slave, &second_saved, &err, &message), -1);
    EXPECT_EQ(err, EBUSY);
    EXPECT_EQ(message, "Serial device " + slave + " is in use by another program.");

    hostdev_release_tty(fd, saved);
    termios after = settings_of(slave);
    EXPECT_EQ(after.c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
    EXPECT_EQ(after.c_iflag & (IXON | IXOFF | ICRNL), static_cast<tcflag_t>(IXON | IXOFF | ICRNL));
    EXPECT_TRUE(after.c_cflag & HUPCL);
    EXPECT_TRUE(free_for_others(slave));
}

TEST_F(HostDevTest, EachFailingStepSaysWhyAndLeavesNothingTaken) {
    struct Case {
        SysCall call;      // the call that fails
        int nth;           // which of its kind (1 = the first the opener makes)
        int errno_in;      // what the host says
        int errno_out;     // what the caller is told
        const char* text;  // the message, after the device path
        bool opened;       // the device was open when it failed (so it must be closed)
    } cases[] = {
        {SYS_OPEN, 1, ENOENT, ENOENT, " does not exist.", false},
        {SYS_OPEN, 1, ENODEV, ENODEV, " does not exist.", false},
        {SYS_OPEN, 1, EACCES, EACCES,
         ": add your user to the dialout group (sudo usermod -aG dialout $USER), then log in "
         "again.",
         false},
        {SYS_OPEN, 1, EPERM, EPERM, ": add your user to the dialout group", false},
        {SYS_OPEN, 1, EBUSY, EBUSY, " is in use by another program.", false},
        {SYS_OPEN, 1, EIO, EIO, ": Input/output error.", false},
        {SYS_TCGETATTR, 1, ENOTTY, ENOTTY, " is not a serial device.", true},
        {SYS_TCGETATTR, 1, EIO, EIO, ": Input/output error.", true},
        {SYS_FLOCK, 1, EWOULDBLOCK, EBUSY, " is in use by another program.", true},
        {SYS_FLOCK, 1, ENOLCK, ENOLCK, ": No locks available.", true},
        {SYS_IOCTL, 1, EPERM, EPERM, " exclusively: Operation not permitted.", true},
        {SYS_TCSETATTR, 1, EIO, EIO, ": Input/output error.", true},
    };
    for (const Case& c : cases) {
        std::string what = std::to_string(c.call) + "/" + std::to_string(c.errno_in);
        sys_reset();
        sys_fail_nth(c.call, c.nth, c.errno_in);
        termios saved{};
        int err = 0;
        std::string message;
        EXPECT_EQ(hostdev_open_tty(slave, &saved, &err, &message), -1) << what;
        EXPECT_EQ(err, c.errno_out) << what;
        EXPECT_NE(message.find(slave), std::string::npos) << what << ": " << message;
        EXPECT_NE(message.find(c.text), std::string::npos) << what << ": " << message;
        EXPECT_EQ(sys_calls_made(SYS_CLOSE), c.opened ? 1 : 0) << what;
        sys_reset();
        EXPECT_TRUE(free_for_others(slave)) << what << ": left locked";
    }
    termios saved{};
    int err = 0;
    std::string message;
    EXPECT_EQ(hostdev_open_tty("", &saved, &err, &message), -1);
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(message, "No serial device is configured.");
    EXPECT_EQ(hostdev_open_tty("/dev/null", &saved, &err, &message), -1);
    EXPECT_EQ(err, ENOTTY);
    EXPECT_EQ(message, "/dev/null is not a serial device.");
}

TEST_F(HostDevTest, PtyComesWithARawSlave) {
    std::string path, message;
    int slave_fd = -1;
    int master = hostdev_open_pty(&path, &slave_fd, &message);
    ASSERT_GE(master, 0) << message;
    ASSERT_GE(slave_fd, 0);
    EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    expect_raw(settings_of(path), "held slave");
    const std::string bytes("\x00\xFF\r\n\x11\x13\x03", 7);  // NUL, FFh, CR LF, XON XOFF, Ctrl-C
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), 7);
    pollfd p{slave_fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    char got[16];
    EXPECT_EQ(std::string(got, static_cast<size_t>(read(slave_fd, got, sizeof got))), bytes);
    close(slave_fd);
    close(master);

    // Without a hold the slave is closed, and it stays raw for whoever opens it next.
    master = hostdev_open_pty(&path, nullptr, &message);
    ASSERT_GE(master, 0) << message;
    EXPECT_EQ(sys_calls_made(SYS_CLOSE), 1);
    expect_raw(settings_of(path), "slave opened later");
    close(master);
}

TEST_F(HostDevTest, PtyFailuresCloseWhatWasOpened) {
    struct Case {
        SysCall call;      // the call that fails
        int nth;           // which of its kind
        const char* text;  // start of the message
        int closes;        // descriptors that were open and must be closed
    } cases[] = {
        {SYS_OPEN, 1, "cannot make a pty: ", 0},
        {SYS_IOCTL, 1, "cannot set up the pty: ", 1},
        {SYS_IOCTL, 2, "cannot set up the pty: ", 1},
        {SYS_OPEN, 2, "cannot open the pty's far end /dev/pts/", 1},
        {SYS_TCSETATTR, 1, "cannot set up the pty: ", 2},
    };
    for (const Case& c : cases) {
        sys_reset();
        sys_fail_nth(c.call, c.nth, EIO);
        std::string path = "unset", message;
        int slave_fd = -1;
        EXPECT_EQ(hostdev_open_pty(&path, &slave_fd, &message), -1) << c.text;
        EXPECT_EQ(message.rfind(c.text, 0), 0u) << message;
        EXPECT_NE(message.find("Input/output error"), std::string::npos) << message;
        EXPECT_EQ(sys_calls_made(SYS_CLOSE), c.closes) << c.text;
        EXPECT_EQ(path, "unset") << "no path handed out on failure";
    }
}

}  // namespace
