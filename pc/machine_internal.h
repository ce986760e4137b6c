// Hooks between the BIOS services and the machine inside pc/ (not for programs).
#pragma once

// A read waits for a key and the queue is empty (after reading the terminal): headless machines
// ask the test's on_keys_exhausted (true = keep waiting) or throw KeysExhausted; the terminal
// machine always keeps waiting.
bool machine_keep_waiting_for_key();
