// Finding the serial devices of this machine for the user: the device nodes of /dev that are
// serial ports or adapters, their stable by-id names, and whether this user may open them.
#include "host/serial_devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <tuple>

#include "host/hostdev.h"
#include "host/syscalls.h"

namespace {

constexpr const char* DEV_DIR = "/dev/";
constexpr const char* BY_ID_DIR = "/dev/serial/by-id/";
constexpr const char* SYS_TTY_DIR = "/sys/class/tty/";  // NAME/type: the kernel's UART type
constexpr size_t SUMMARY_MAX = 8;                       // devices named in one sentence

// The kinds of names listed, in the order they are shown: adapters before built-in ports.
struct DeviceKind {
    const char* prefix;  // name without its number
    bool needs_uart;     // listed only when the kernel found a UART behind it
};
const DeviceKind kinds[] = {{"ttyUSB", false}, {"ttyACM", false}, {"ttyS", true}};

// The kind of a /dev name (index into kinds) and its number; -1 when it is none of them.
int kind_of(const std::string& name, long* number) {
    for (size_t k = 0; k < std::size(kinds); ++k) {
        size_t n = std::strlen(kinds[k].prefix);
        if (name.size() <= n || name.compare(0, n, kinds[k].prefix) != 0) continue;
        if (!std::all_of(name.begin() + long(n), name.end(),
                         [](char c) { return std::isdigit(uint8_t(c)); }))
            continue;
        *number = std::stol(name.substr(n));
        return int(k);
    }
    return -1;
}

// The names of a folder's entries (no dot entries); none when it cannot be read.
std::vector<std::string> folder_names(const char* path) {
    std::vector<std::string> names;
    DIR* d = sys().opendir(path);
    if (!d) return names;
    while (struct dirent* e = sys().readdir(d))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    sys().closedir(d);
    return names;
}

// A small text file's content (the first line of a sysfs attribute); "" when unreadable.
std::string read_small_file(const std::string& path) {
    int fd = sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return "";
    char buf[64];
    ssize_t n = sys().read(fd, buf, sizeof buf - 1);
    sys().close(fd);
    if (n <= 0) return "";
    std::string text(buf, size_t(n));
    return text.substr(0, text.find('\n'));
}

// True when the kernel reports a UART behind /dev/NAME (its type is a number other than 0).
bool has_uart(const std::string& name) {
    std::string type = read_small_file(SYS_TTY_DIR + name + "/type");
    return !type.empty() &&
           std::all_of(type.begin(), type.end(), [](char c) { return std::isdigit(uint8_t(c)); }) &&
           std::stol(type) != 0;
}

// The /dev node a by-id link leads to ("../../ttyUSB0" is /dev/ttyUSB0); "" when unreadable.
std::string link_target(const std::string& link) {
    char buf[512];
    ssize_t n = sys().readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string target(buf, size_t(n));
    if (target[0] == '/') return target;
    return DEV_DIR + target.substr(target.rfind('/') + 1);  // udev's links all point into /dev
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

std::vector<SerialDevice> serial_devices_find() {
    struct Key {
        int kind;  // index into kinds, or std::size(kinds) for a by-id target of another name
        long number;
        std::string name;
        bool operator<(const Key& o) const {
            return std::tie(kind, number, name) < std::tie(o.kind, o.number, o.name);
        }
    };
    std::map<Key, SerialDevice> found;
    auto key_of = [](const std::string& path) {
        long number = 0;
        int kind = kind_of(base_name(path), &number);
        if (kind < 0) return Key{int(std::size(kinds)), 0, path};
        return Key{kind, number, path};
    };
    for (const std::string& name : folder_names(DEV_DIR)) {
        long number = 0;
        int kind = kind_of(name, &number);
        if (kind < 0 || (kinds[kind].needs_uart && !has_uart(name))) continue;
        std::string path = DEV_DIR + name;
        found[Key{kind, number, path}].path = path;
    }
    std::vector<std::string> links = folder_names(BY_ID_DIR);
    std::sort(links.begin(), links.end());
    for (const std::string& name : links) {
        std::string link = BY_ID_DIR + name;
        std::string target = link_target(link);
        if (target.empty()) continue;
        SerialDevice& d = found[key_of(target)];  // an adapter's node of another name joins too
        d.path = target;
        d.by_id.push_back(link);
    }
    std::vector<SerialDevice> devices;
    for (auto& [key, d] : found) {
        if (sys().access(d.path.c_str(), F_OK) != 0) continue;  // a stale by-id link
        d.may_open = sys().access(d.path.c_str(), R_OK | W_OK) == 0;
        devices.push_back(std::move(d));
    }
    return devices;
}

std::string serial_devices_report(const std::vector<SerialDevice>& devices) {
    if (devices.empty())
        return "No serial devices found: no USB serial adapter (/dev/ttyUSB*, /dev/ttyACM*) and no "
               "serial port with a UART (/dev/ttyS*).\n";
    std::string text = "Serial devices (for --com1, --com2, KAVIM_COM1, KAVIM_COM2):\n";
    bool denied = false;
    for (const SerialDevice& d : devices) {
        std::string line = "  " + d.path;
        line.append(line.size() < 18 ? 18 - line.size() : 1, ' ');
        line += d.may_open ? "you may open it" : "no permission";
        text += line + "\n";
        for (const std::string& link : d.by_id) text += "      " + link + "\n";
        denied = denied || !d.may_open;
    }
    if (denied) text += std::string("No permission: ") + DIALOUT_HINT + "\n";
    return text;
}

std::string serial_devices_summary(const std::vector<SerialDevice>& devices) {
    if (devices.empty()) return "No serial device was found on this machine.";
    std::string text = "Serial devices here:";
    bool denied = false;
    for (size_t i = 0; i < devices.size() && i < SUMMARY_MAX; ++i) {
        const SerialDevice& d = devices[i];
        text += (i ? ", " : " ") + d.path;
        std::string notes;
        if (!d.by_id.empty()) notes = d.by_id.front();
        if (!d.may_open) notes += std::string(notes.empty() ? "" : ", ") + "no permission";
        if (!notes.empty()) text += " (" + notes + ")";
        denied = denied || !d.may_open;
    }
    if (devices.size() > SUMMARY_MAX)
        text += " and " + std::to_string(devices.size() - SUMMARY_MAX) + " more";
    text += ".";
    if (denied) text += std::string(" No permission: ") + DIALOUT_HINT;
    return text;
}
