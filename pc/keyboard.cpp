// The BIOS keyboard queue and shift state. Pushes may come from a test thread; reads come from
// the program's thread through INT 16h.
#include "pc/keyboard.h"

#include "pc/clock.h"
#include "pc/speaker.h"

#include <deque>
#include <mutex>

namespace {

std::mutex lock;
std::deque<uint16_t> queue;  // waiting key codes, oldest first
uint8_t shift = 0;           // shift-state byte (0040:0017)

}  // namespace

void kbd_push(uint16_t code) {
    bool full;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The Insert toggle flips when the key is struck, not when it is read.
        if (code == KEY_INS) shift ^= SHIFT_INSERT;
        full = queue.size() >= KBD_QUEUE_SIZE;
        if (!full) queue.push_back(code);
    }
    if (full) speaker_ring_bell();  // the BIOS beeps at a full buffer
    clock_wake();                   // a loop polling the keyboard looks now
}

int kbd_peek() {
    std::lock_guard<std::mutex> guard(lock);
    return queue.empty() ? -1 : queue.front();
}

int kbd_pop() {
    std::lock_guard<std::mutex> guard(lock);
    if (queue.empty()) return -1;
    int code = queue.front();
    queue.pop_front();
    return code;
}

uint8_t kbd_shift_state() {
    std::lock_guard<std::mutex> guard(lock);
    return shift;
}

void kbd_set_shift_state(uint8_t state) {
    std::lock_guard<std::mutex> guard(lock);
    shift = state;
}

void kbd_clear() {
    std::lock_guard<std::mutex> guard(lock);
    queue.clear();
    shift = 0;
}

size_t kbd_count() {
    std::lock_guard<std::mutex> guard(lock);
    return queue.size();
}
