// libFuzzer harness for the terminal-input decoder: input bytes in pairs (byte, milliseconds
// since the previous byte), so escape timeouts are exercised as well as the byte forms.
// Checks: no key code 0 comes out, the pending sequence stays bounded, and after the timeouts
// (Esc and the Ctrl-] prefix) nothing is left waiting.
#include "pc/keydecode.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeyDecoder d;
    std::vector<uint16_t> out;
    uint64_t now = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        now += data[i + 1] % 64;
        key_decode_flush(d, now, out);
        key_decode_feed(d, data[i], now, out);
        if (d.pending.size() > 32) std::abort();
    }
    if (key_decode_flush(d, now + KEY_PREFIX_TIMEOUT_MS, out)) std::abort();
    if (!d.pending.empty() || d.prefix != KeyDecoder::PREFIX_NONE) std::abort();
    for (uint16_t k : out)
        if (k == 0) std::abort();
    return 0;
}
