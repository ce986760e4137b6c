// The PC speaker model: timer channel 2 divisor latch and the gate bits of port 61h on the port
// bus; tones are logged with their times and ring the terminal bell.
#include "pc/speaker.h"

#include "pc/clock.h"
#include "pc/ports.h"

#include <mutex>

namespace {

constexpr uint8_t PIT_SELECT_MASK = 0xC0;   // control byte bits 6-7: counter selected
constexpr uint8_t PIT_SELECT_CH2 = 0x80;    // counter 2
constexpr uint8_t PIT_ACCESS_MASK = 0x30;   // bits 4-5: access mode
constexpr uint8_t PIT_ACCESS_LATCH = 0x00;  // counter latch command
constexpr uint8_t PIT_ACCESS_LOW = 0x10;    // low byte only
constexpr uint8_t PIT_ACCESS_HIGH = 0x20;   // high byte only
constexpr uint8_t PIT_ACCESS_BOTH = 0x30;   // low byte then high byte
constexpr uint16_t BELL_DIVISOR = 1331;     // the BIOS beep: 896 Hz
constexpr size_t LOG_MAX = 64;              // tones kept in the log

struct Speaker : PortDevice {
    uint8_t port_in(uint16_t port) override;
    void port_out(uint16_t port, uint8_t value) override;
};

std::mutex lock;
Speaker device;
bool attached = false;
uint8_t port_b = 0;                // last value written to port 61h
uint8_t access = PIT_ACCESS_BOTH;  // access mode of channel 2
bool want_high = false;            // the next counter byte is the high byte
uint16_t divisor = 0;              // channel 2 reload value
uint16_t partial = 0;              // divisor being written
bool sounding = false;             // a tone is on
std::vector<Tone> log_;            // recorded tones
void (*bell)() = nullptr;          // rings the terminal bell

// Recomputes whether the speaker sounds after a change of port 61h or the divisor.
void update(std::vector<void (*)()>& rings) {
    bool on = (port_b & PORTB_TIMER2_GATE) && (port_b & PORTB_SPEAKER_DATA) && divisor != 0;
    uint64_t now = clock_device_ms();
    if (on && sounding && !log_.empty() && log_.back().divisor != divisor) {
        log_.back().end_ms = now;  // a new pitch is a new tone
        sounding = false;
    }
    if (on && !sounding) {
        if (log_.size() >= LOG_MAX) log_.erase(log_.begin());
        log_.push_back({now, 0, divisor, PIT_CLOCK_HZ / divisor});
        if (bell) rings.push_back(bell);
    } else if (!on && sounding && !log_.empty()) {
        log_.back().end_ms = now;
    }
    sounding = on;
}

}  // namespace

uint8_t Speaker::port_in(uint16_t port) {
    std::lock_guard<std::mutex> guard(lock);
    if (port == PORT_B) return port_b;
    if (port == PIT_CHANNEL2) return uint8_t(divisor);
    return 0xFF;
}

void Speaker::port_out(uint16_t port, uint8_t value) {
    std::vector<void (*)()> rings;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (port == PIT_CONTROL) {
            if ((value & PIT_SELECT_MASK) == PIT_SELECT_CH2 &&
                (value & PIT_ACCESS_MASK) != PIT_ACCESS_LATCH) {
                access = value & PIT_ACCESS_MASK;
                want_high = access == PIT_ACCESS_HIGH;
            }
        } else if (port == PIT_CHANNEL2) {
            if (access == PIT_ACCESS_LOW) {
                divisor = value;
            } else if (access == PIT_ACCESS_HIGH) {
                divisor = uint16_t(value << 8);
            } else if (!want_high) {
                partial = value;
                want_high = true;
            } else {
                divisor = uint16_t(partial | value << 8);
                want_high = false;
            }
            update(rings);
        } else if (port == PORT_B) {
            port_b = value;
            update(rings);
        }
    }
    for (auto r : rings) r();
}

void speaker_attach() {
    std::lock_guard<std::mutex> guard(lock);
    if (attached) return;
    port_bus_attach(PIT_CHANNEL2, 2, &device);
    port_bus_attach(PORT_B, 1, &device);
    attached = true;
}

void speaker_detach() {
    std::lock_guard<std::mutex> guard(lock);
    if (!attached) return;
    port_bus_detach(&device);
    attached = false;
    if (sounding && !log_.empty()) log_.back().end_ms = clock_device_ms();
    sounding = false;
    port_b = 0;
    divisor = 0;
}

bool speaker_sounding() {
    std::lock_guard<std::mutex> guard(lock);
    return sounding;
}

std::vector<Tone> speaker_log() {
    std::lock_guard<std::mutex> guard(lock);
    return log_;
}

void speaker_clear_log() {
    std::lock_guard<std::mutex> guard(lock);
    log_.clear();
}

void speaker_ring_bell() {
    void (*ring)();
    {
        std::lock_guard<std::mutex> guard(lock);
        uint64_t now = clock_device_ms();
        if (log_.size() >= LOG_MAX) log_.erase(log_.begin());
        log_.push_back({now, now, BELL_DIVISOR, PIT_CLOCK_HZ / BELL_DIVISOR});
        ring = bell;
    }
    if (ring) ring();
}

void speaker_set_bell_hook(void (*hook)()) {
    std::lock_guard<std::mutex> guard(lock);
    bell = hook;
}
