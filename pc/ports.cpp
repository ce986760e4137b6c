// The I/O port bus: a small table of address ranges and the devices that answer them.
#include "pc/ports.h"

#include <mutex>
#include <vector>

namespace {

struct Range {
    uint16_t first;   // first port address of the range
    uint16_t count;   // number of addresses
    PortDevice* dev;  // device answering them
};

// Both live until the process is gone: exit handlers (the terminal restore) still reach the
// bus after static destructors have run.
std::mutex& bus_mutex() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::vector<Range>& ranges() {
    static auto* table = new std::vector<Range>;
    return *table;
}

PortDevice* owner(uint16_t port) {
    std::lock_guard<std::mutex> guard(bus_mutex());
    auto& table = ranges();
    for (auto it = table.rbegin(); it != table.rend(); ++it)
        if (port >= it->first && port - it->first < it->count) return it->dev;
    return nullptr;
}

}  // namespace

void port_bus_attach(uint16_t first, uint16_t count, PortDevice* dev) {
    std::lock_guard<std::mutex> guard(bus_mutex());
    ranges().push_back({first, count, dev});
}

void port_bus_detach(PortDevice* dev) {
    std::lock_guard<std::mutex> guard(bus_mutex());
    auto& table = ranges();
    std::erase_if(table, [dev](const Range& r) { return r.dev == dev; });
}

uint8_t inportb(uint16_t port) {
    PortDevice* dev = owner(port);
    return dev ? dev->port_in(port) : 0xFF;
}

void outportb(uint16_t port, uint8_t value) {
    if (PortDevice* dev = owner(port)) dev->port_out(port, value);
}

int port_bus_program_sleeps(uint16_t port) {
    PortDevice* dev = owner(port);
    return dev ? dev->program_sleeps() : -1;
}

void port_bus_program_woke(uint16_t port, bool ready) {
    if (PortDevice* dev = owner(port)) dev->program_woke(ready);
}
