// The SimLine of the real program: the host's pty or serial device (host/hostserial), its
// standard input and clock, and the --link name that gives a pty a path that stays the same
// from run to run.
#include "sim/sim.h"

#include <filesystem>

#include "host/hostserial.h"

namespace {

namespace fs = std::filesystem;

class HostSimLine : public SimLine {
public:
    ~HostSimLine() override {
        if (!link_.empty()) {
            // Remove the link only while it is still ours.
            std::error_code ec;
            if (fs::is_symlink(link_, ec) && fs::read_symlink(link_, ec) == fs::path(line_.path()))
                fs::remove(link_, ec);
        }
    }

    bool open(const SimOptions& o, std::string* error) {
        bool ok = o.device.empty() ? line_.open_pty(error) : line_.open_device(o.device, error);
        if (!ok) return false;
        HostLineFormat f;
        f.baud = o.format.baud;
        f.data_bits = o.format.data_bits;
        f.parity = line_parity_letter(o.format.parity);
        f.stop_bits = o.format.stop_bits;
        if (!line_.configure(f, error)) return false;
        label_ =
            line_.path() + " (" + std::to_string(o.format.baud) + " " + format_text(o.format) + ")";
        if (!o.link.empty() && !make_link(o.link, error)) return false;
        host_catch_interrupt();
        return true;
    }

    int64_t now_ns() override { return host_now_ns(); }
    int wait(int64_t until_ns, bool watch_input) override {
        int f = line_.wait(until_ns, watch_input);
        return (f & HOST_LINE_READY ? line_ready : 0) | (f & HOST_STDIN_READY ? input_ready : 0) |
               (f & HOST_INTERRUPTED ? interrupted : 0);
    }
    long read(uint8_t* buf, size_t cap) override { return line_.read(buf, cap); }
    long write(const uint8_t* bytes, size_t n) override { return line_.write(bytes, n); }
    long read_input(char* buf, size_t cap) override { return host_stdin_read(buf, cap); }
    std::string path() override { return line_.path(); }
    std::string describe() override { return label_; }

private:
    bool make_link(const std::string& link, std::string* error) {
        std::error_code ec;
        fs::file_status st = fs::symlink_status(link, ec);
        if (fs::exists(st)) {
            if (!fs::is_symlink(st)) {
                *error = link + " exists and is not a symlink; it is left alone";
                return false;
            }
            fs::remove(link, ec);
        }
        fs::create_symlink(line_.path(), link, ec);
        if (ec) {
            *error = "cannot make the link " + link + ": " + ec.message();
            return false;
        }
        link_ = link;
        return true;
    }

    HostLine line_;
    std::string link_;   // the symlink made, or empty
    std::string label_;  // path and settings, for messages
};

}  // namespace

std::unique_ptr<SimLine> open_host_line(const SimOptions& opts, std::string* error) {
    auto line = std::make_unique<HostSimLine>();
    if (!line->open(opts, error)) return nullptr;
    return line;
}
