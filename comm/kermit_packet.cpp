// The Kermit packet layer: the send-init exchange and its negotiation, packet building and
// reading with the single-character block check, and the prefix encoding and decoding of file
// data. Nothing here knows about files; the state machines in kermit.cpp feed it bytes and
// take bytes from it.
#include <algorithm>
#include <cstring>
#include <new>

#include "comm/kermit.h"

namespace {

// Packet layout in tx_packet and in the received form.
constexpr int HEADER = 4;          // MARK LEN SEQ TYPE before the data field
constexpr int MIN_LEN = 3;         // SEQ TYPE CHECK: LEN of a packet with no data
constexpr int LONGEST_LEN = 94;    // largest LEN one character can carry (tochar 94 = '~')
constexpr uint16_t WAIT_CAP_MS = 60000;  // longest single wait (TIME up to 94 s is clamped)
constexpr int ENCODE_ROOM = 10;    // the encoder stops this close to the end of its buffer

// Announcements of the 8-bit prefix that are not a prefix.
constexpr uint8_t QBIN_AGREE = 'Y';   // would use the other side's prefix if it asks
constexpr uint8_t QBIN_REFUSE = 'N';  // will not prefix 8-bit bytes
constexpr uint8_t NO_PREFIX = ' ';    // blank field: no repeat prefixing

// Defaults of both parameter sets.
constexpr KermitParams DEFAULTS = {KERMIT_SOH, 94, 3, 0, 0, KERMIT_CR, '#', '&', '1', '~'};

// The defaults the other side's send-init falls back to for absent or unusable fields.
constexpr int TAKE_MAXL = 80;
constexpr int TAKE_TIME = 5;

bool is_control(uint8_t b) {
    uint8_t a7 = b & 127;
    return a7 < 32 || a7 == 127;
}

// What this side will say about 8-bit prefixing when it speaks first: ask for its own prefix
// when the line has parity (bit 7 cannot cross), otherwise agree to the other side's wish.
uint8_t qbin_stance(const KermitState* s) { return s->parity ? s->local.qbin : QBIN_AGREE; }

}  // namespace

uint8_t kermit_check1(const uint8_t* from, const uint8_t* to) {
    unsigned sum = 0;
    for (const uint8_t* p = from; p < to; ++p) sum += *p;
    return kermit_tochar(static_cast<int>((sum + ((sum & 192) / 64)) & 63));
}

bool kermit_valid_prefix(int ch) { return (ch >= 33 && ch <= 62) || (ch >= 96 && ch <= 126); }

int16_t kermit_prepare(KermitState* s, ComPort* port) {
    // A zero field means its default; parameters the caller set stay.
    auto fill = [](KermitParams& p) {
        const uint8_t* d = &DEFAULTS.mark;
        uint8_t* f = &p.mark;
        for (size_t i = 0; i < sizeof(KermitParams); ++i) {
            // NPAD and PADC default to 0 anyway.
            if (f[i] == 0) f[i] = d[i];
        }
    };
    fill(s->local);
    fill(s->remote);
    if (s->retry_limit <= 0) s->retry_limit = KERMIT_RETRIES;
    if (s->packet_size < KERMIT_PACKET_SIZE) s->packet_size = KERMIT_PACKET_SIZE;
    if (s->data_size < 2 * KERMIT_PACKET_SIZE) s->data_size = KERMIT_DATA_SIZE;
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
    s->parity = port && port->is_open ? get_parity(port) : 0;
    s->sequence = 0;
    s->data_space = static_cast<uint16_t>(s->remote.maxl - 3);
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
    uint8_t* d = s->tx_packet + HEADER;
    d[0] = kermit_tochar(s->local.maxl);
    d[1] = kermit_tochar(s->local.time);
    d[2] = kermit_tochar(s->local.npad);
    d[3] = kermit_ctl(s->local.padc);
    d[4] = kermit_tochar(s->local.eol);
    d[5] = s->local.qctl;
    // An answer states the outcome of the negotiation: the prefixes in use, or none.
    if (answering) {
        d[6] = s->remote.qbin ? s->remote.qbin : QBIN_REFUSE;
        d[8] = s->remote.rept ? s->remote.rept : NO_PREFIX;
    } else {
        d[6] = qbin_stance(s);
        d[8] = s->local.rept;
    }
    d[7] = '1';
    return 9;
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

    r.chkt = '1';  // only the single-character check is used, whatever was asked for

    // Repeat prefixing only when both sides announce the same prefix.
    int rept = field(8);
    r.rept = kermit_valid_prefix(rept) && rept == s->local.rept && rept != r.qctl && rept != r.qbin
                 ? static_cast<uint8_t>(rept)
                 : 0;
    s->data_space = static_cast<uint16_t>(r.maxl - 3);
}

// --- Packets ------------------------------------------------------------------------------------

int kermit_build_packet(KermitState* s, const uint8_t* data, int n, uint8_t type) {
    uint8_t* t = s->tx_packet;
    if (data) std::memmove(t + HEADER, data, static_cast<size_t>(n));
    t[0] = s->remote.mark;
    t[1] = kermit_tochar(n + MIN_LEN);
    t[2] = kermit_tochar(s->sequence % 64);
    t[3] = type;
    int end = HEADER + n;
    t[end] = kermit_check1(t + 1, t + end);
    ++end;
    // No EOL after the check: the other side knows the end from LEN (C-Kermit does), and a
    // character less each way is a percent more of the line for the file.
    t[end] = 0;
    return end;
}

void kermit_send_packet(KermitState* s) {
    ComPort* port = s->port;
    for (int i = 0; i < s->remote.npad; ++i) port_putc(port, s->remote.padc);
    int n = static_cast<int>(std::strlen(reinterpret_cast<const char*>(s->tx_packet)));
    port_write_block(port, n, s->tx_packet);
}

int kermit_read_packet(KermitState* s) {
    ComPort* port = s->port;
    uint16_t ms = static_cast<uint16_t>(std::min<unsigned>(s->remote.time * 1000u, WAIT_CAP_MS));
    uint8_t* buf = s->rx_packet;
    const int room = std::min<int>(LONGEST_LEN, s->packet_size - 2);
    if (port_wait_byte(port, s->remote.mark, ms) < 0) return -1;
    for (;;) {
        int16_t c = port_wait_byte(port, -1, ms);
        if (c < 0) return -1;
        if (c == s->remote.mark) continue;  // a new packet starts
        int len = kermit_unchar(static_cast<uint8_t>(c));
        if (c < 32 || len < MIN_LEN || len > room) return -1;
        buf[0] = static_cast<uint8_t>(c);
        int i = 1;
        bool restart = false;
        while (i <= len) {
            c = port_wait_byte(port, -1, ms);
            if (c < 0) return -1;
            if (c == s->remote.mark) {
                restart = true;
                break;
            }
            if (c < 32) return -1;  // a line end or noise inside the packet: it is cut short
            buf[i++] = static_cast<uint8_t>(c);
        }
        if (restart) continue;
        // buf: LEN SEQ TYPE DATA... CHECK
        if (kermit_check1(buf, buf + len) != buf[len]) return -1;
        int seq = kermit_unchar(buf[1]);
        if (seq < 0 || seq > 63) return -1;
        s->received_seq = static_cast<int16_t>(seq);
        s->received_type = buf[2];
        int n = len - MIN_LEN;
        std::memmove(buf, buf + 3, static_cast<size_t>(n));
        buf[n] = 0;
        return n;
    }
}

// --- Encoding -----------------------------------------------------------------------------------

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
        if (is_control(b)) {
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
    uint8_t* out = s->tx_packet + HEADER;
    int n = 0;
    while (s->read_pos < s->end_pos) {
        // Length of the group at read_pos: [REPT count] [QBIN] (QCTL char | char).
        int i = s->read_pos;
        if (rept && d[i] == rept) i += 2;
        if (qbin && d[i] == qbin) ++i;
        i += d[i] == qctl ? 2 : 1;
        int group = i - s->read_pos;
        if (n + group > s->data_space) break;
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
