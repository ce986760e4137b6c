// The Kermit packet layer: the send-init exchange and its negotiation, packet building and
// reading (normal and long packets, the 6-bit check and the CRC), and the prefix encoding and
// decoding of file data. Nothing here knows about files; the state machines in kermit.cpp feed
// it bytes and take bytes from it.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "comm/kermit.h"

namespace {

// Packet layout in tx_packet and in the received form.
constexpr int HEADER = 4;                // MARK LEN SEQ TYPE before the data field
constexpr int LONG_HEADER = 6;           // room kept in a long packet beside data and check
constexpr int CAPAS_LONG = 2;            // capability bits: long packets
constexpr int CAPAS_WINDOWS = 4;         //   sliding windows
constexpr int CAPAS_ATTRIBUTES = 8;      //   attribute packets
constexpr int DEFAULT_MAXLX = 500;       // longest long packet when the capability gives no length
constexpr uint8_t CHECK_1 = '1';         // block checks: 6-bit sum
constexpr uint8_t CHECK_3 = '3';         //   CRC-16
constexpr int LONGEST_LEN = 94;          // largest LEN one character can carry (tochar 94 = '~')
constexpr uint16_t WAIT_CAP_MS = 60000;  // longest single wait (TIME up to 94 s is clamped)
constexpr int ENCODE_ROOM = 10;          // the encoder stops this close to the end of its buffer

// Announcements of the 8-bit prefix that are not a prefix.
constexpr uint8_t QBIN_AGREE = 'Y';   // would use the other side's prefix if it asks
constexpr uint8_t QBIN_REFUSE = 'N';  // will not prefix 8-bit bytes
constexpr uint8_t NO_PREFIX = ' ';    // blank field: no repeat prefixing

// Defaults of what this side announces, and of what is in use before the send-init exchange.
// clang-format off
constexpr KermitParams LOCAL_DEFAULTS = {KERMIT_SOH, 94, 3, 0, 0, KERMIT_CR, '#', '&', '3', '~',
                                         KERMIT_LONG_PACKET, KERMIT_WINDOW, 0};
constexpr KermitParams REMOTE_DEFAULTS = {KERMIT_SOH, 94, 3, 0, 0, KERMIT_CR, '#', '&', '1', '~', 0, 1, 0};
// clang-format on

// The defaults the other side's send-init falls back to for absent or unusable fields.
constexpr int TAKE_MAXL = 80;
constexpr int TAKE_TIME = 5;

bool is_control(uint8_t b) {
    uint8_t a7 = b & 127;
    return a7 < 32 || a7 == 127;
}

// Control characters that stay prefixed even for a full Kermit, as C-Kermit's own cautious
// rule keeps them: NUL, ^C, CR, ^P, XON, XOFF, ESC, ^\ ^] ^^, DEL (and their 8-bit forms),
// besides this line's MARK, EOL and padding character.
bool must_prefix(const KermitState* s, uint8_t b) {
    uint8_t a7 = b & 127;
    switch (a7) {
    case 0:
    case 3:
    case 13:
    case 16:
    case 17:
    case 19:
    case 27:
    case 28:
    case 29:
    case 30:
    case 127: return true;
    default:
        return a7 == (s->remote.mark & 127) || a7 == (s->remote.eol & 127) ||
               (s->remote.npad && a7 == (s->remote.padc & 127));
    }
}

// What this side will say about 8-bit prefixing when it speaks first: ask for its own prefix
// when the line has parity (bit 7 cannot cross), otherwise agree to the other side's wish.
uint8_t qbin_stance(const KermitState* s) { return s->parity ? s->local.qbin : QBIN_AGREE; }

}  // namespace

void kermit_trace(const KermitState* s, const char* format, ...) {
    if (!s->trace) return;
    char line[240];  // a long packet is cut: its start says enough
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    s->trace(s->trace_context, line);
}

// A packet's characters as printable text for the debug log (controls as ^X, 8-bit as \xHH).
static std::string printable(const uint8_t* p, size_t n) {
    std::string out;
    char hex[8];
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        if (c < 32) {
            out += '^';
            out += static_cast<char>(c + 64);
        } else if (c >= 127) {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

uint8_t kermit_check1(const uint8_t* from, const uint8_t* to) {
    unsigned sum = 0;
    for (const uint8_t* p = from; p < to; ++p) sum += *p;
    return kermit_tochar(static_cast<int>((sum + ((sum & 192) / 64)) & 63));
}

bool kermit_valid_prefix(int ch) { return (ch >= 33 && ch <= 62) || (ch >= 96 && ch <= 126); }

int16_t kermit_prepare(KermitState* s, ComPort* port) {
    // A zero field means its default; parameters the caller set stay.
    auto fill = [](KermitParams& p, const KermitParams& d) {
        // NPAD and PADC default to 0 anyway.
        for (auto field :
             {&KermitParams::mark, &KermitParams::maxl, &KermitParams::time, &KermitParams::eol,
              &KermitParams::qctl, &KermitParams::qbin, &KermitParams::chkt, &KermitParams::rept})
            if (p.*field == 0) p.*field = d.*field;
    };
    // What the line's rate allows: a long packet of at most a second of the line, a window of
    // about two seconds of it, and a TIME that covers a whole window still on its way (a sender
    // that sends ahead starts its clock when it hands the packet over, not when it arrives).
    const bool set_time = s->local.time == 0;
    fill(s->local, LOCAL_DEFAULTS);
    const int32_t chars_per_s = port && port->baud > 0 ? port->baud / 10 : 0;
    if (s->local.maxlx == 0) {
        s->local.maxlx = LOCAL_DEFAULTS.maxlx;
        if (chars_per_s && chars_per_s < s->local.maxlx)
            s->local.maxlx = static_cast<uint16_t>(std::max<int32_t>(chars_per_s, 2 * LONGEST_LEN));
    }
    if (s->local.window == 0) {
        s->local.window = LOCAL_DEFAULTS.window;
        if (chars_per_s)
            s->local.window = static_cast<uint8_t>(
                std::clamp<int32_t>(2 * chars_per_s / s->local.maxlx, 2, LOCAL_DEFAULTS.window));
    }
    if (s->local.window > 31) s->local.window = 31;
    if (set_time && chars_per_s) {
        int32_t window_s =
            (s->local.window * std::max<int>(s->local.maxlx, LONGEST_LEN) + chars_per_s - 1) /
            chars_per_s;
        s->local.time =
            static_cast<uint8_t>(std::min<int32_t>(LOCAL_DEFAULTS.time + window_s, LONGEST_LEN));
    }
    s->remote = REMOTE_DEFAULTS;
    if (s->retry_limit <= 0) s->retry_limit = KERMIT_RETRIES;
    if (s->init_retries <= 0) s->init_retries = s->retry_limit;
    // Room for the longest packet this side announces, received or sent.
    int longest = std::max<int>(s->local.maxlx, LONGEST_LEN) + KERMIT_DATA_AT + 8;
    if (s->packet_size < KERMIT_PACKET_SIZE) s->packet_size = KERMIT_PACKET_SIZE;
    if (s->packet_size < longest) s->packet_size = static_cast<uint16_t>(longest);
    if (s->data_size < 2 * s->packet_size)
        s->data_size = std::max<uint16_t>(KERMIT_DATA_SIZE, 2 * s->packet_size);
    s->rx_packet = new (std::nothrow) uint8_t[s->packet_size]();
    if (!s->rx_packet) return -1;
    s->tx_packet = new (std::nothrow) uint8_t[s->packet_size]();
    if (!s->tx_packet) {
        kermit_free(s);
        return -2;
    }
    s->data = new (std::nothrow) uint8_t[s->data_size]();
    if (!s->data) {
        kermit_free(s);
        return -3;
    }
    s->port = port;
    s->parity = port && port->is_open ? port_get_parity(port) : 0;
    s->sequence = 0;
    s->check = 1;
    kermit_set_data_space(s);
    s->read_pos = s->end_pos = 0;
    s->lookahead = -1;
    s->source_done = 0;
    s->reason[0] = '\0';
    return 0;
}

void kermit_free(KermitState* s) {
    delete[] s->rx_packet;
    delete[] s->tx_packet;
    delete[] s->data;
    s->rx_packet = s->tx_packet = s->data = nullptr;
}

// --- Send-init ----------------------------------------------------------------------------------

int kermit_make_init(KermitState* s, bool answering) {
    uint8_t* d = s->tx_packet + KERMIT_DATA_AT;
    const KermitParams& l = s->local;
    const KermitParams& r = s->remote;
    d[0] = kermit_tochar(l.maxl);
    d[1] = kermit_tochar(l.time);
    d[2] = kermit_tochar(l.npad);
    d[3] = kermit_ctl(l.padc);
    d[4] = kermit_tochar(l.eol);
    d[5] = l.qctl;
    // An answer states the outcome of the negotiation: the prefixes and check in use, or none.
    d[6] = answering ? (r.qbin ? r.qbin : QBIN_REFUSE) : qbin_stance(s);
    d[7] = answering ? r.chkt : l.chkt;
    d[8] = answering ? (r.rept ? r.rept : NO_PREFIX) : l.rept;
    if (l.maxlx <= LONGEST_LEN && l.window <= 1 && !l.attributes) return 9;
    // Capabilities: long packets, sliding windows and attributes, the window, the longest
    // packet taken.
    int capas = (l.maxlx > LONGEST_LEN ? CAPAS_LONG : 0) | (l.window > 1 ? CAPAS_WINDOWS : 0) |
                (l.attributes ? CAPAS_ATTRIBUTES : 0);
    if (answering)
        capas = (r.maxlx ? CAPAS_LONG : 0) | (r.window > 1 ? CAPAS_WINDOWS : 0) |
                (r.attributes ? CAPAS_ATTRIBUTES : 0);
    d[9] = kermit_tochar(capas);
    d[10] = kermit_tochar(answering ? r.window : l.window);
    int longest = std::max<int>(l.maxlx, LONGEST_LEN);
    d[11] = kermit_tochar(longest / 95);
    d[12] = kermit_tochar(longest % 95);
    return 13;
}

void kermit_take_init(KermitState* s, int n) {
    const uint8_t* p = s->rx_packet;
    KermitParams& r = s->remote;
    auto field = [&](int i) { return i < n ? p[i] : -1; };

    int maxl = field(0) < 0 ? -1 : kermit_unchar(p[0]);
    r.maxl = static_cast<uint8_t>(maxl >= 10 && maxl <= LONGEST_LEN ? maxl : TAKE_MAXL);
    int time = field(1) < 0 ? -1 : kermit_unchar(p[1]);
    r.time = static_cast<uint8_t>(time > 0 ? time : TAKE_TIME);  // 0 would mean no wait at all
    int npad = field(2) < 0 ? 0 : kermit_unchar(p[2]);
    r.npad = static_cast<uint8_t>(npad > 0 ? npad : 0);
    r.padc = field(3) < 0 ? 0 : kermit_ctl(p[3]);
    int eol = field(4) < 0 ? -1 : kermit_unchar(p[4]);
    r.eol = static_cast<uint8_t>(eol >= 2 && eol <= 31 ? eol : KERMIT_CR);
    if (kermit_valid_prefix(field(5))) r.qctl = p[5];

    // 8-bit prefixing only when one side names a prefix and the other agrees (or names the
    // same one): bytes with bit 7 set are then sent as QBIN and the low seven bits.
    int theirs = field(6);
    uint8_t ours = qbin_stance(s);
    uint8_t qbin = 0;
    if (kermit_valid_prefix(theirs) && (ours == QBIN_AGREE || ours == theirs))
        qbin = static_cast<uint8_t>(theirs);
    else if (theirs == QBIN_AGREE && kermit_valid_prefix(ours))
        qbin = ours;
    if (qbin == r.qctl) qbin = 0;
    r.qbin = qbin;

    // The block check both sides asked for, if it is one this side has: else the 6-bit one.
    int chkt = field(7);
    r.chkt = chkt == s->local.chkt && (chkt == CHECK_1 || chkt == CHECK_3)
                 ? static_cast<uint8_t>(chkt)
                 : CHECK_1;

    // Repeat prefixing only when both sides announce the same prefix.
    int rept = field(8);
    r.rept = kermit_valid_prefix(rept) && rept == s->local.rept && rept != r.qctl && rept != r.qbin
                 ? static_cast<uint8_t>(rept)
                 : 0;

    // Long packets when both can: the capability bytes run on while their bit 0 is set, then
    // come the window size and the longest packet in two base-95 digits (500 when absent).
    r.maxlx = 0;
    r.window = 1;
    int capas = field(9) < 0 ? 0 : kermit_unchar(p[9]);
    s->cautious = capas > 0 ? 1 : 0;
    r.attributes = s->local.attributes && (capas & CAPAS_ATTRIBUTES) ? 1 : 0;
    int i = 9;
    while (i < n && (kermit_unchar(p[i]) & 1)) ++i;
    if (s->local.window > 1 && (capas & CAPAS_WINDOWS) && field(i + 1) >= 0)
        r.window =
            static_cast<uint8_t>(std::clamp<int>(kermit_unchar(p[i + 1]), 1, s->local.window));
    if (s->local.maxlx > LONGEST_LEN && (capas & CAPAS_LONG)) {
        int x1 = field(i + 2), x2 = field(i + 3);
        int longest = x1 < 0 || x2 < 0 ? DEFAULT_MAXLX
                                       : kermit_unchar(p[i + 2]) * 95 + kermit_unchar(p[i + 3]);
        if (longest > LONGEST_LEN)
            r.maxlx = static_cast<uint16_t>(std::min<int>(longest, s->local.maxlx));
    }
    kermit_set_data_space(s);
}

void kermit_set_data_space(KermitState* s) {
    int check = s->remote.chkt - '0';
    int space =
        s->remote.maxlx ? s->remote.maxlx - check - LONG_HEADER : s->remote.maxl - 2 - check;
    s->data_space = static_cast<uint16_t>(std::min<int>(space, s->data_size / 2));
}

// --- Packets ------------------------------------------------------------------------------------

uint16_t kermit_crc16(const uint8_t* from, const uint8_t* to) {
    uint16_t crc = 0;
    for (const uint8_t* p = from; p < to; ++p) {
        crc ^= *p;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return crc;
}

namespace {

// Writes the block check of [from, to) of type check (1 or 3) at out; returns its length.
int put_check(uint8_t check, const uint8_t* from, const uint8_t* to, uint8_t* out) {
    if (check != 3) {
        out[0] = kermit_check1(from, to);
        return 1;
    }
    uint16_t crc = kermit_crc16(from, to);
    out[0] = kermit_tochar((crc >> 12) & 0x0F);
    out[1] = kermit_tochar((crc >> 6) & 0x3F);
    out[2] = kermit_tochar(crc & 0x3F);
    return 3;
}

bool check_matches(uint8_t check, const uint8_t* from, const uint8_t* to) {
    uint8_t want[3];
    int n = put_check(check, from, to, want);
    return std::memcmp(want, to, static_cast<size_t>(n)) == 0;
}

}  // namespace

int kermit_build_packet(KermitState* s, const uint8_t* data, int n, uint8_t type) {
    uint8_t* t = s->tx_packet;
    uint8_t* field = t + KERMIT_DATA_AT;
    if (data) std::memmove(field, data, static_cast<size_t>(n));
    const int check = s->check == 3 ? 3 : 1;
    // MARK LEN SEQ TYPE just before the data field; or for a long packet MARK, LEN blank, SEQ,
    // TYPE, LENX1, LENX2, HCHECK.
    const bool is_long = n + 2 + check > LONGEST_LEN;
    uint8_t* start = is_long ? t : field - HEADER;
    start[0] = s->remote.mark;
    start[1] = kermit_tochar(is_long ? 0 : n + 2 + check);
    start[2] = kermit_tochar(s->sequence % 64);
    start[3] = type;
    if (is_long) {
        int lenx = n + check;
        start[4] = kermit_tochar(lenx / 95);
        start[5] = kermit_tochar(lenx % 95);
        start[6] = kermit_check1(start + 1, start + 6);
    }
    int end = static_cast<int>(field - t) + n;
    end += put_check(static_cast<uint8_t>(check), start + 1, t + end, t + end);
    // The EOL the other side asked for: C-Kermit finds a packet's end by its length too, but
    // acts on it only when the EOL comes (or after a pause of its own, some 20-50 ms).
    t[end++] = s->remote.eol;
    t[end] = 0;
    s->tx_start = static_cast<uint16_t>(start - t);
    return end - s->tx_start;
}

void kermit_send_packet(KermitState* s) {
    ComPort* port = s->port;
    for (int i = 0; i < s->remote.npad; ++i) port_putc(port, s->remote.padc);
    const uint8_t* p = s->tx_packet + s->tx_start;
    int n = static_cast<int>(std::strlen(reinterpret_cast<const char*>(p)));
    if (s->trace) kermit_trace(s, "sent %d: %s", n, printable(p, static_cast<size_t>(n)).c_str());
    port_write_block(port, n, p);
}

int kermit_read_packet(KermitState* s) {
    ComPort* port = s->port;
    uint16_t ms = static_cast<uint16_t>(std::min<unsigned>(s->remote.time * 1000u, WAIT_CAP_MS));
    if (s->wait_ms) ms = std::min(ms, s->wait_ms);
    uint8_t* buf = s->rx_packet;
    const int room = s->packet_size - KERMIT_DATA_AT - 4;  // longest LEN or LENX taken
    auto fail = [s](const char* why) {
        kermit_trace(s, "read failed: %s", why);
        return -1;
    };
    if (port_wait_byte(port, s->remote.mark, ms) < 0) return fail("no packet start");
    // Characters of the packet after the MARK into buf from at, count of them; false when the
    // wait timed out, or a MARK came (restart set: a new packet begins).
    bool restart = false;
    auto take = [&](int at, int count) {
        for (int i = 0; i < count; ++i) {
            // What is waiting already is taken without a timed wait: a long packet arrives
            // faster than a wait per character could take it at 115200 bit/s.
            int16_t c = port_getc(port);
            if (c < 0) c = port_wait_byte(port, -1, ms);
            if (c < 0) return false;
            if (c == s->remote.mark) {
                restart = true;
                return false;
            }
            // Other control characters are data: C-Kermit leaves most of them unprefixed.
            buf[at + i] = static_cast<uint8_t>(c);
        }
        return true;
    };
    for (;;) {
        restart = false;
        if (!take(0, 3)) {  // LEN SEQ TYPE
            if (restart) continue;
            return fail("time-out in the packet header");
        }
        int len = kermit_unchar(buf[0]);
        int head, total;  // characters before the data field, and all after the MARK
        if (len == 0) {
            if (!take(3, 3)) {  // LENX1 LENX2 HCHECK
                if (restart) continue;
                return fail("time-out in the long packet header");
            }
            if (kermit_check1(buf, buf + 5) != buf[5]) return fail("bad long packet header check");
            int lenx = kermit_unchar(buf[3]) * 95 + kermit_unchar(buf[4]);
            if (lenx < 1 || lenx > room) return fail("bad long packet length");
            head = 6;
            total = head + lenx;
        } else {
            if (len < 3 || len > LONGEST_LEN) return fail("bad length");
            head = 3;
            total = 1 + len;
        }
        // The rest of the packet comes before anything can be done with it: the line may gather
        // it for one look.
        port_expect(port, total - head);
        bool whole = take(head, total - head);
        port_expect(port, 0);
        if (!whole) {
            if (restart) continue;
            return fail("time-out inside the packet");
        }
        // The check type in use; a send-init (and its repeats) always has the 6-bit one.
        int check = s->check == 3 && buf[2] != KPT_SEND_INIT ? 3 : 1;
        if (total - check < head ||
            !check_matches(static_cast<uint8_t>(check), buf, buf + total - check)) {
            if (s->trace)
                kermit_trace(s, "read failed: bad check in %d: %s", total + 1,
                             printable(buf, static_cast<size_t>(total)).c_str());
            return -1;
        }
        int seq = kermit_unchar(buf[1]);
        if (seq < 0 || seq > 63) return fail("bad sequence number");
        if (s->trace)
            kermit_trace(s, "read %d: %s", total + 1,
                         printable(buf, static_cast<size_t>(total)).c_str());
        s->received_seq = static_cast<int16_t>(seq);
        s->received_type = buf[2];
        int n = total - check - head;
        std::memmove(buf, buf + head, static_cast<size_t>(n));
        buf[n] = 0;
        return n;
    }
}

// --- Encoding -----------------------------------------------------------------------------------

void kermit_refill(KermitState* s, KermitSource source, void* context) {
    if (s->end_pos - s->read_pos >= s->data_space || s->source_done) return;
    std::memmove(s->data, s->data + s->read_pos, s->end_pos - s->read_pos);
    s->end_pos = static_cast<uint16_t>(s->end_pos - s->read_pos);
    s->read_pos = 0;
    kermit_encode(s, source, context);
}

void kermit_encode(KermitState* s, KermitSource source, void* context) {
    const uint8_t qctl = s->remote.qctl, qbin = s->remote.qbin, rept = s->remote.rept;
    uint8_t* d = s->data;
    auto next = [&]() -> int16_t {
        if (s->lookahead >= 0) {
            int16_t b = s->lookahead;
            s->lookahead = -1;
            return b;
        }
        if (s->source_done) return -1;
        int16_t b = source(context);
        if (b < 0) s->source_done = 1;
        return b;
    };
    // One byte without the repeat prefix: at most three characters.
    auto put = [&](uint8_t b) {
        if (qbin && (b & 128)) {
            d[s->end_pos++] = qbin;
            b &= 127;
        }
        uint8_t a7 = b & 127;
        if (is_control(b) && (!s->cautious || must_prefix(s, b))) {
            d[s->end_pos++] = qctl;
            d[s->end_pos++] = kermit_ctl(b);
        } else if (a7 == qctl || (qbin && a7 == qbin) || (rept && a7 == rept)) {
            d[s->end_pos++] = qctl;
            d[s->end_pos++] = b;
        } else {
            d[s->end_pos++] = b;
        }
    };
    while (s->end_pos + ENCODE_ROOM <= s->data_size) {
        int16_t b = next();
        if (b < 0) break;
        int count = 1;
        if (rept) {
            while (count < KERMIT_MAX_RUN) {
                int16_t c = next();
                if (c != b) {
                    s->lookahead = c;  // -1 stays "none"; source_done records the end
                    break;
                }
                ++count;
            }
        }
        if (count >= 3) {
            d[s->end_pos++] = rept;
            d[s->end_pos++] = kermit_tochar(count);
            put(static_cast<uint8_t>(b));
        } else {
            for (int i = 0; i < count; ++i) put(static_cast<uint8_t>(b));
        }
    }
}

int kermit_fill_data(KermitState* s) {
    const uint8_t qctl = s->remote.qctl, qbin = s->remote.qbin, rept = s->remote.rept;
    const uint8_t* d = s->data;
    uint8_t* out = s->tx_packet + KERMIT_DATA_AT;
    const int space = s->packet_space ? std::min(s->packet_space, s->data_space) : s->data_space;
    int n = 0;
    while (s->read_pos < s->end_pos) {
        // Length of the group at read_pos: [REPT count] [QBIN] (QCTL char | char).
        int i = s->read_pos;
        if (rept && d[i] == rept) i += 2;
        if (qbin && d[i] == qbin) ++i;
        i += d[i] == qctl ? 2 : 1;
        int group = i - s->read_pos;
        if (n + group > space) break;
        std::memcpy(out + n, d + s->read_pos, static_cast<size_t>(group));
        n += group;
        s->read_pos = static_cast<uint16_t>(i);
    }
    return n;
}

// --- Decoding -----------------------------------------------------------------------------------

int32_t kermit_decode(const KermitState* s, const uint8_t* data, int n, KermitSink sink,
                      void* context) {
    const uint8_t qctl = s->remote.qctl, qbin = s->remote.qbin, rept = s->remote.rept;
    int32_t given = 0;
    int i = 0;
    while (i < n) {
        int count = 1;
        uint8_t c = data[i++];
        if (rept && c == rept) {
            if (i + 1 >= n) return KERMIT_MALFORMED;
            count = kermit_unchar(data[i++]);
            // tochar of 1 to 94: anything else is no count a sender can write.
            if (count < 1 || count > KERMIT_MAX_RUN) return KERMIT_MALFORMED;
            c = data[i++];
        }
        uint8_t bit8 = 0;
        if (qbin && c == qbin) {
            if (i >= n) return KERMIT_MALFORMED;
            bit8 = 128;
            c = data[i++];
        }
        if (c == qctl) {
            if (i >= n) return KERMIT_MALFORMED;
            c = data[i++];
            uint8_t a7 = c & 127;
            if (!(a7 == qctl || (qbin && a7 == qbin) || (rept && a7 == rept))) c = kermit_ctl(c);
        }
        uint8_t b = static_cast<uint8_t>(c | bit8);
        for (int k = 0; k < count; ++k) {
            if (!sink(context, b)) return -1;
            ++given;
        }
    }
    return given;
}
