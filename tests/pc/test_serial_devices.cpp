// The list of serial devices, read from a fake /dev and /sys tree: the system-call table maps
// those folders into a scratch directory, and access() says "no permission" for chosen nodes
// (the tests may run as root, who may open anything).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "host/serial_devices.h"
#include "host/syscalls.h"

namespace {

namespace fs = std::filesystem;

std::string fake_root;         // where /dev and /sys of the fake tree live
std::set<std::string> denied;  // device paths access() refuses

// /dev/... and /sys/... inside the fake tree; every other path as it is.
std::string mapped(const char* path) {
    std::string p = path;
    if (p.rfind("/dev/", 0) == 0 || p.rfind("/sys/", 0) == 0) return fake_root + p;
    return p;
}

DIR* fake_opendir(const char* p) { return ::opendir(mapped(p).c_str()); }
int fake_open(const char* p, int f, mode_t m) { return ::open(mapped(p).c_str(), f, m); }
ssize_t fake_readlink(const char* p, char* b, size_t n) {
    return ::readlink(mapped(p).c_str(), b, n);
}
int fake_access(const char* p, int m) {
    if (m != F_OK && denied.count(p)) {
        errno = EACCES;
        return -1;
    }
    return ::access(mapped(p).c_str(), m);
}

struct SerialDevicesTest : ::testing::Test {
    void SetUp() override {
        std::random_device rd;
        fake_root =
            (fs::temp_directory_path() / ("kavim-fake-dev-" + std::to_string(rd()))).string();
        fs::create_directories(fake_root + "/dev");
        fs::create_directories(fake_root + "/sys/class/tty");
        denied.clear();
        sys_reset();
        SysCalls& t = sys_table();
        t.opendir = fake_opendir;
        t.open = fake_open;
        t.readlink = fake_readlink;
        t.access = fake_access;
    }
    void TearDown() override {
        sys_reset();
        fs::remove_all(fake_root);
    }
    // A device node (a plain file stands in for it).
    void node(const std::string& name) { std::ofstream(fake_root + "/dev/" + name).put('\0'); }
    // The kernel's UART type of a built-in port.
    void uart_type(const std::string& name, const char* type) {
        fs::create_directories(fake_root + "/sys/class/tty/" + name);
        std::ofstream(fake_root + "/sys/class/tty/" + name + "/type") << type << "\n";
    }
    void by_id(const std::string& name, const std::string& target) {
        fs::create_directories(fake_root + "/dev/serial/by-id");
        fs::create_symlink(target, fake_root + "/dev/serial/by-id/" + name);
    }
};

TEST_F(SerialDevicesTest, AdaptersAndPortsWithAUartInOrderWithTheirByIdNames) {
    for (const char* n : {"ttyUSB10", "ttyUSB0", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS2",
                          "tty1", "ttyUSBx", "ttyAMA0", "null"})
        node(n);
    uart_type("ttyS0", "4");  // a 16550A
    uart_type("ttyS1", "0");  // a node with nothing behind it: not listed
                              // ttyS2: no type at all: not listed
    by_id("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB2");
    by_id("usb-Arduino_Uno_8573-if00", "../../ttyACM0");
    by_id("usb-FTDI_Dual_B-if01-port0", "../../ttyUSB2");
    by_id("usb-Odd_Board-if00", "../../ttyAMA0");  // another name: listed through its link
    by_id("usb-Gone-if00", "../../ttyUSB7");       // a stale link: nothing is there
    denied = {"/dev/ttyS0"};

    std::vector<SerialDevice> d = serial_devices_find();
    std::vector<std::string> paths;
    for (const SerialDevice& s : d) paths.push_back(s.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10",
                                               "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyAMA0"}));
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[1].by_id, (std::vector<std::string>{
                              "/dev/serial/by-id/usb-FTDI_Dual_B-if01-port0",
                              "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"}));
    EXPECT_TRUE(d[0].by_id.empty());
    EXPECT_TRUE(d[0].may_open);
    EXPECT_FALSE(d[4].may_open);

    std::string report = serial_devices_report(d);
    // Each by-id name stands under its device; permission is told per device, the hint once.
    size_t usb2 = report.find("/dev/ttyUSB2 "), link = report.find("usb-FTDI_FT232R");
    size_t usb10 = report.find("/dev/ttyUSB10 ");
    EXPECT_TRUE(usb2 < link && link < usb10) << report;
    EXPECT_EQ(report.find("ttyUSB7"), std::string::npos) << report;
    std::string s0_line = report.substr(report.find("/dev/ttyS0"));
    s0_line = s0_line.substr(0, s0_line.find('\n'));
    EXPECT_NE(s0_line.find("no permission"), std::string::npos) << report;
    std::string u0_line = report.substr(report.find("/dev/ttyUSB0"));
    u0_line = u0_line.substr(0, u0_line.find('\n'));
    EXPECT_NE(u0_line.find("you may open it"), std::string::npos) << report;
    EXPECT_NE(report.find("dialout"), std::string::npos) << report;
    EXPECT_EQ(report.find("ttyS1"), std::string::npos) << report;
    EXPECT_EQ(report.find("tty1"), std::string::npos) << report;

    std::string summary = serial_devices_summary(d);
    EXPECT_EQ(summary.find('\n'), std::string::npos) << summary;
    for (const char* w :
         {"/dev/ttyUSB0", "/dev/ttyACM0 (/dev/serial/by-id/usb-Arduino_Uno_8573-if00)",
          "/dev/ttyS0 (no permission)", "dialout"})
        EXPECT_NE(summary.find(w), std::string::npos) << w << " in " << summary;
}

TEST_F(SerialDevicesTest, NoDevicesAndUnreadableFoldersSaySo) {
    node("tty0");
    node("ttyS0");  // no UART type
    for (bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "an empty tree" : "/dev cannot be read");
        if (!readable) sys_fail_from(SYS_OPENDIR, 1, EACCES);
        std::vector<SerialDevice> d = serial_devices_find();
        EXPECT_TRUE(d.empty());
        EXPECT_EQ(serial_devices_report(d).rfind("No serial devices found", 0), 0u);
        EXPECT_EQ(serial_devices_summary(d), "No serial device was found on this machine.");
    }
}

}  // namespace
