// Tests of the simulator's host serial access on real ptys: raw bytes both ways, a peer that
// closes and reopens the line, deadlines, and the messages for devices that cannot be used.
#include <gtest/gtest.h>

#include <termios.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "host/hostserial.h"
#include "host/syscalls.h"
#include "hostserial_probe.h"

namespace {

constexpr int64_t MS = 1'000'000;

// Reads from line until n bytes came or a second passed.
std::string read_some(HostLine& line, size_t n) {
    std::string got;
    int64_t end = host_now_ns() + 1000 * MS;
    while (got.size() < n && host_now_ns() < end) {
        if (!(line.wait(end, false) & HOST_LINE_READY)) continue;
        uint8_t buf[256];
        long r = line.read(buf, sizeof buf);
        if (r > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(r));
    }
    return got;
}

TEST(HostSerial, PtyCarriesRawBytesAndOutlivesThePeersReopen) {
    HostLine sim, peer;
    std::string error;
    ASSERT_TRUE(sim.open_pty(&error)) << error;
    ASSERT_TRUE(sim.configure({9600, 8, 'N', 1}, &error)) << error;
    EXPECT_TRUE(sim.is_pty());
    EXPECT_EQ(sim.path().rfind("/dev/pts/", 0), 0u) << sim.path();

    ASSERT_TRUE(peer.open_device(sim.path(), &error)) << error;
    ASSERT_TRUE(peer.configure({9600, 8, 'N', 1}, &error)) << error;
    const std::string bytes("\x00\xFF\r\n:00\r\n\x11\x13", 10);  // NUL, 8-bit, CR, XON/XOFF
    ASSERT_EQ(sim.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 10);
    EXPECT_EQ(read_some(peer, bytes.size()), bytes) << "raw: nothing translated or eaten";
    ASSERT_EQ(peer.write(reinterpret_cast<const uint8_t*>("ok\r\n"), 4), 4);
    EXPECT_EQ(read_some(sim, 4), "ok\r\n") << "and no echo of what the simulator sent";

    // The peer goes away: the simulator's side sees silence, not a hang-up, and waits its time.
    peer.close();
    uint8_t buf[16];
    EXPECT_EQ(sim.read(buf, sizeof buf), 0);
    int64_t t0 = host_now_ns();
    EXPECT_EQ(sim.wait(t0 + 50 * MS, false), 0);
    EXPECT_GE(host_now_ns() - t0, 45 * MS);

    ASSERT_TRUE(peer.open_device(sim.path(), &error)) << error;
    ASSERT_TRUE(peer.configure({1200, 7, 'E', 1}, &error)) << error;
    ASSERT_EQ(sim.write(reinterpret_cast<const uint8_t*>("again"), 5), 5);
    EXPECT_EQ(read_some(peer, 5), "again");
}

// The wait goes through the system-call table: a failing wait is no news (neither bytes nor a
// lost line), and the bytes are there for the next one.
TEST(HostSerial, AFailedWaitIsNoNews) {
    HostLine sim, peer;
    std::string error;
    ASSERT_TRUE(sim.open_pty(&error)) << error;
    ASSERT_TRUE(peer.open_device(sim.path(), &error)) << error;
    ASSERT_EQ(peer.write(reinterpret_cast<const uint8_t*>("x"), 1), 1);

    sys_fail_nth(SYS_PPOLL, 1, EIO);
    EXPECT_EQ(sim.wait(host_now_ns() + 200 * MS, false), 0);
    EXPECT_EQ(read_some(sim, 1), "x");
    sys_reset();
}

TEST(HostSerial, DeviceTakesTheCharacterFormat) {
    // A pty forces 8 bits and no parity, so what is asked of the kernel is noted on the way.
    struct Case {
        HostLineFormat fmt;  // what the simulator was asked for
        tcflag_t cflag;      // CSIZE, PARENB, PARODD, CMSPAR, CSTOPB asked for
    } cases[] = {
        {{1200, 7, 'E', 1}, CS7 | PARENB},
        {{9600, 8, 'O', 2}, CS8 | PARENB | PARODD | CSTOPB},
        {{2400, 8, 'M', 1}, CS8 | PARENB | PARODD | CMSPAR},
        {{2400, 7, 'S', 2}, CS7 | PARENB | CMSPAR | CSTOPB},
        {{115200, 5, 'N', 1}, CS5},
    };
    sys_reset();
    termios2_forward = sys_table().ioctl;
    sys_table().ioctl = termios2_recording_ioctl;
    HostLine sim, device;
    std::string error;
    ASSERT_TRUE(sim.open_pty(&error)) << error;
    ASSERT_TRUE(device.open_device(sim.path(), &error)) << error;
    for (const Case& c : cases) {
        termios2_seen = {};
        ASSERT_TRUE(device.configure(c.fmt, &error)) << error;
        ASSERT_EQ(termios2_seen.sets, 1) << c.fmt.parity;
        EXPECT_EQ(termios2_seen.cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.cflag)
            << c.fmt.parity;
        EXPECT_EQ(termios2_seen.ospeed, c.fmt.baud) << c.fmt.parity;
        EXPECT_EQ(termios2_seen.iflag & (PARMRK | INPCK), 0u)
            << "bytes as they come: FFh not doubled";
    }
    EXPECT_FALSE(device.configure({9600, 8, 'X', 1}, &error));
    EXPECT_NE(error.find("unknown parity 'X'"), std::string::npos) << error;
    EXPECT_FALSE(device.configure({9600, 9, 'N', 1}, &error));
    EXPECT_EQ(error, "unsupported character format");
    termios2_seen = {};
    ASSERT_TRUE(sim.configure({9600, 7, 'E', 2}, &error)) << error;
    EXPECT_EQ(termios2_seen.cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8))
        << "the simulator's own pty end stays 8N1";
    sys_reset();
}

TEST(HostSerial, UnusableDevicesSayWhy) {
    std::string error;
    HostLine line;
    EXPECT_FALSE(line.open_device("/nonexistent/ttyUSB9", &error));
    EXPECT_NE(error.find("/nonexistent/ttyUSB9 does not exist"), std::string::npos) << error;

    std::filesystem::path plain = std::filesystem::temp_directory_path() / "kt5sim-not-a-tty";
    std::ofstream(plain) << "x";
    EXPECT_FALSE(line.open_device(plain.string(), &error));
    EXPECT_NE(error.find("is not a serial device"), std::string::npos) << error;
    std::filesystem::remove(plain);

    HostLine sim, first, second;
    ASSERT_TRUE(sim.open_pty(&error)) << error;
    ASSERT_TRUE(first.open_device(sim.path(), &error)) << error;
    EXPECT_FALSE(second.open_device(sim.path(), &error)) << "one program per line";
    EXPECT_TRUE(error.find("in use by another program") != std::string::npos ||
                error.find("busy") != std::string::npos)
        << error;
    EXPECT_FALSE(first.configure({12345, 8, 'N', 1}, &error));
    EXPECT_NE(error.find("not a standard rate"), std::string::npos) << error;
    EXPECT_TRUE(sim.configure({12345, 8, 'N', 1}, &error)) << "a pty takes any rate: " << error;
}

}  // namespace
