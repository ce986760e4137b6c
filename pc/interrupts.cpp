// The interrupt vector table, the processor interrupt flag as a lock, and the interrupt thread
// that runs interrupt entries for the IRQs the 8259 model presents.
#include "pc/interrupts.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/thread_timing.h"
#include "pc/clock.h"
#include "pc/pic8259.h"
#include "pc/ports.h"

namespace {

bool holds_flag_at_exit();

struct Cpu {
    std::array<std::atomic<InterruptEntry>, 256> vectors{};  // the vector table
    std::mutex flag;               // held = interrupts disabled (by its holder)
    std::mutex wake_lock;          // guards the three fields below
    std::condition_variable wake;  // signalled by interrupts_kick and when the thread idles
    uint64_t kicks = 0;            // number of kicks so far
    uint64_t handled = 0;          // kicks the thread has taken up
    bool busy = false;             // the thread is delivering (not waiting for a kick)
    bool stop = false;             // the thread must end
    std::thread thread;            // the interrupt thread
    std::once_flag started;        // the thread is started once

    ~Cpu() {
        if (holds_flag_at_exit())
            flag.unlock();  // exit with interrupts disabled: let the thread end
        {
            std::lock_guard<std::mutex> guard(wake_lock);
            stop = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }
};

Cpu& cpu() {
    static Cpu state;
    return state;
}

thread_local bool holds_flag = false;     // this thread has interrupts disabled
thread_local bool delivers_own = false;   // this device thread runs the entries it raises
std::atomic<int> own_deliveries{0};       // device threads inside interrupts_deliver_here
thread_local bool running_entry = false;  // this thread is the interrupt thread inside an entry
thread_local bool raised_while_disabled = false;  // this program thread raised one after disable()
thread_local bool interrupt_thread = false;       // this is the interrupt thread

bool holds_flag_at_exit() {
    bool held = holds_flag;
    holds_flag = false;
    return held;
}

// What the BIOS's default hardware interrupt handler does: mask the IRQ and end it.
void default_entry(int irq) {
    outportb(PIC_MASK, static_cast<uint8_t>(inportb(PIC_MASK) | (1u << irq)));
    outportb(PIC_COMMAND, PIC_EOI);
}

// Runs the entry of an acknowledged IRQ (its vector's, or the default one), with the flag lock held.
void run_entry(Cpu& c, int irq) {
    InterruptEntry entry = c.vectors[(pic_vector_base() + irq) & 0xFF].load();
    running_entry = true;
    if (entry)
        entry();
    else
        default_entry(irq);
    running_entry = false;
}

// Runs every IRQ deliverable now, by a thread that holds the flag lock.
void deliver_with_flag_held(Cpu& c) {
    while (pic_deliverable() >= 0) {
        int irq = pic_acknowledge();
        if (irq >= 0) run_entry(c, irq);
    }
}

// Runs every IRQ deliverable now; returns when nothing more can be delivered.
void deliver_all(Cpu& c) {
    while (pic_deliverable() >= 0) {
        std::lock_guard<std::mutex> flag(c.flag);  // waits for the main program's enable()
        int irq = pic_acknowledge();
        if (irq < 0) continue;  // withdrawn while the main program had interrupts disabled
        run_entry(c, irq);
        clock_wake();  // the entry may have filled a ring or made room in one: end a nap
    }
}

void run(Cpu& c);

void kick_thread(Cpu& c) {
    std::call_once(c.started, [&c] { c.thread = std::thread(run, std::ref(c)); });
    {
        std::lock_guard<std::mutex> guard(c.wake_lock);
        ++c.kicks;
    }
    c.wake.notify_all();
}

void run(Cpu& c) {
    interrupt_thread = true;
    thread_wake_promptly();  // an entry a device raised runs as soon as it is due
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(c.wake_lock);
            c.busy = false;
            c.wake.notify_all();
            c.wake.wait(guard, [&] { return c.stop || c.kicks != c.handled; });
            if (c.stop) return;
            c.handled = c.kicks;
            c.busy = true;
        }
        deliver_all(c);
    }
}

}  // namespace

InterruptEntry getvect(int vector) { return cpu().vectors[vector & 0xFF].load(); }

void setvect(int vector, InterruptEntry entry) { cpu().vectors[vector & 0xFF].store(entry); }

void disable() {
    if (running_entry || holds_flag) return;
    cpu().flag.lock();
    holds_flag = true;
}

void enable() {
    if (running_entry || !holds_flag) return;
    // What the program raised with interrupts disabled is taken now, on its own thread and before
    // the flag is given up, as the processor took a pending interrupt after STI: no hand-over to
    // the interrupt thread, which on a busy machine may wait for a core while the line runs dry
    // (a block's second character comes from the THR-empty handler this raised). An interrupt
    // thread that a device kicked meanwhile waits for the flag and then finds it taken.
    if (raised_while_disabled) {
        raised_while_disabled = false;
        bool own = delivers_own;
        delivers_own = true;  // what the entries raise is taken by the same loop
        own_deliveries.fetch_add(1);
        deliver_with_flag_held(cpu());
        own_deliveries.fetch_sub(1);
        delivers_own = own;
    }
    holds_flag = false;
    cpu().flag.unlock();
}

bool interrupts_enabled() { return !holds_flag && !running_entry; }

bool in_interrupt() { return running_entry; }

bool interrupts_held_by_program() { return !interrupt_thread && (holds_flag || running_entry); }

void interrupts_kick() {
    if (delivers_own) return;  // the device thread runs what is due before it sleeps
    if (holds_flag) {          // the program itself, with interrupts disabled: enable() runs it
        raised_while_disabled = true;
        return;
    }
    kick_thread(cpu());
}

void interrupts_deliver_own(bool on) { delivers_own = on; }

bool interrupts_deliver_here() {
    Cpu& c = cpu();
    bool ran = false;
    own_deliveries.fetch_add(1);
    while (pic_deliverable() >= 0) {
        std::unique_lock<std::mutex> flag(c.flag, std::try_to_lock);
        if (!flag.owns_lock()) {  // interrupts disabled: the interrupt thread waits for enable()
            kick_thread(c);
            break;
        }
        int irq = pic_acknowledge();
        if (irq < 0) continue;
        run_entry(c, irq);
        ran = true;
    }
    own_deliveries.fetch_sub(1);
    return ran;
}

bool interrupts_wait_idle(int timeout_ms) {
    Cpu& c = cpu();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(c.wake_lock);
            auto idle = [&] { return c.stop || (!c.busy && c.handled == c.kicks); };
            if (!c.wake.wait_until(guard, deadline, idle)) return false;
        }
        if (own_deliveries.load() > 0) {  // a device thread is running an entry
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (std::chrono::steady_clock::now() >= deadline) return false;
            continue;
        }
        // Idle, but an IRQ may have become deliverable just now: kick and wait once more.
        if (pic_deliverable() < 0) return true;
        interrupts_kick();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

void interrupts_reset() {
    for (auto& v : cpu().vectors) v.store(nullptr);
}
