// The Kermit sender and receiver: the state machines that run the packet layer of
// kermit_packet.cpp inside the file transfer frame (code 42 of transfer_send and
// transfer_receive). The sender goes S, F, D..., Z (F, D..., Z for each further file), B; the
// receiver answers each in turn and stores each file under a safe form of its announced name.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/kermit.h"
#include "comm_internal.h"
#include "pc/clock.h"
#include "pc/dos.h"

using namespace comm_detail;

namespace {

constexpr int ERROR_TEXT = 60;    // longest message sent in an E packet
constexpr int START_SPACE = 250;  // data field of the first D packets of a session: short
                                  //   enough to pass a noisy line in a few tries
constexpr int MIN_SPACE = 60;     // a damaged line shrinks D packets down to this (shorter
                                  //   ones spend more on headers and lost ones than they save)
constexpr int SHRINK = 4;         //   by this factor after each packet that went twice
constexpr int GROW_AFTER = 8;     // D packets in a row through at the first sending before
                                  //   the next ones grow twice as long
constexpr uint32_t MIN_WAIT_MS = 1000;  // the sender's shortest wait for an answer
constexpr int WAIT_ROUND_TRIPS = 4;     // its wait: this many smoothed round trips, at least
constexpr int REPEAT_LIMIT = 4;         // copies of taken packets in a row, per retry, before the
                                        //   receiver gives up on a sender that does not move on
constexpr uint8_t DISCARD = 'D';        // Z data: the sender gave the file up
constexpr uint8_t CANCEL_FILE = 'X';    // Y data of a D packet: the receiver wants no more
constexpr uint8_t CANCEL_BATCH = 'Z';   //   of this file / of any file
constexpr uint8_t ATTRIBUTES_REFUSED = 'N';  // Y data of an A packet: the file is not wanted

enum class Answer { Ack, Error, Silent, Abort };

void report(KermitState* s, int16_t event, int32_t value) {
    FileTransfer* t = s->transfer;
    if (t && t->status_callback) t->status_callback(s->port, event, value);
}

void set_reason(KermitState* s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(s->reason, sizeof s->reason, format, args);
    va_end(args);
}

bool abort_key_pressed(ComPort* port) { return key_poll_bios() == port->abort_key; }

// The printable text of a received E packet's data, for the reason line.
std::string message_of(const KermitState* s) {
    std::string m;
    for (const uint8_t* p = s->rx_packet; *p && m.size() < ERROR_TEXT; ++p)
        m += (*p >= 32 && *p < 127) ? static_cast<char>(*p) : '?';
    return m;
}

// Tells the other side why this side stops (an E packet, sent once, not waited on), so that
// it gives up at once instead of retrying into the void.
void send_error(KermitState* s) {
    uint8_t text[ERROR_TEXT + 1];
    int n = 0;
    for (const char* p = s->reason; *p && n < ERROR_TEXT && n < s->data_space; ++p) {
        uint8_t c = static_cast<uint8_t>(*p);
        // Only characters that need no prefix.
        if (c < 32 || c >= 127 || c == s->remote.qctl || c == s->remote.qbin || c == s->remote.rept)
            c = ' ';
        text[n++] = c;
    }
    kermit_build_packet(s, text, n, KPT_ERROR);
    kermit_send_packet(s);
}

// Sends the packet in tx_packet until the other side answers it: Y with its number, or (when
// implied is set and no window is in use) N with the next number, which means the same. A
// damaged answer, a time-out or an N of this number sends it again, unchanged: the receiver
// may have taken it already (an N can be stale, sent before the packet arrived), so a packet
// never changes under its number. Any other answer (to an earlier packet, or an N of one) is
// passed over. Each sending is one attempt, up to limit; *sendings (when given) gets the
// number of them.
// After a first sending answered at once: the round trip joins the smoothed one (an answer to
// a packet sent again may belong to any of its sendings), which sets the wait for answers from
// now on: WAIT_ROUND_TRIPS of them, at least MIN_WAIT_MS, at most the remote TIME.
void note_round_trip(KermitState* s, uint64_t ms) {
    uint32_t rtt = static_cast<uint32_t>(std::min<uint64_t>(ms, 60000));
    s->round_trip_ms =
        s->round_trip_ms ? (7 * s->round_trip_ms + rtt) / 8 : std::max<uint32_t>(rtt, 1);
    s->wait_ms = static_cast<uint16_t>(
        std::clamp<uint32_t>(WAIT_ROUND_TRIPS * s->round_trip_ms, MIN_WAIT_MS,
                             std::max<uint32_t>(s->remote.time * 1000u, MIN_WAIT_MS)));
}

Answer exchange(KermitState* s, bool implied, int limit, int* sendings = nullptr) {
    const int want = s->sequence % 64;
    // With a window a receiver NAKs packets it has not seen for reasons of its own (C-Kermit
    // NAKs the next one after a damaged copy of the one it waits for): no acknowledgement.
    implied = implied && s->remote.window <= 1;
    for (int tries = 0; tries < limit; ++tries) {
        if (abort_key_pressed(s->port)) {
            set_reason(s, "cancelled with the abort key");
            return Answer::Abort;
        }
        if (tries > 0) report(s, KEV_RETRY, want);
        if (sendings) *sendings = tries + 1;
        const uint64_t sent_at = clock_ms();
        kermit_send_packet(s);
        for (int stale = 0; stale <= s->retry_limit; ++stale) {
            if (kermit_read_packet(s) < 0) break;
            uint8_t type = static_cast<uint8_t>(s->received_type);
            int seq = s->received_seq;
            const bool ack = type == KPT_ACK && seq == want;
            const bool nak_next = implied && type == KPT_NAK && seq == (want + 1) % 64;
            if ((ack || nak_next) && tries == 0 && stale == 0)
                note_round_trip(s, clock_ms() - sent_at);
            if (ack) return Answer::Ack;
            if (nak_next) {
                s->rx_packet[0] = 0;
                return Answer::Ack;
            }
            if (type == KPT_ERROR) {
                set_reason(s, "the receiver stopped: %s", message_of(s).c_str());
                return Answer::Error;
            }
            if (type == KPT_NAK && seq == want) break;
        }
    }
    set_reason(s, "no answer to packet %d after %d tries", want, limit);
    return Answer::Silent;
}

// Sets the room of the D packets still to come from how the last one went (a packet once
// sent never changes): a quarter after one that had to go more than once, since a line that
// spoils characters lets short packets through where long ones fail every try; twice as much
// after GROW_AFTER packets in a row that went through at the first sending.
void adapt_packet_space(KermitState* s, int sendings) {
    if (sendings > 1) {
        s->clean_run = 0;
        s->packet_space = static_cast<uint16_t>(std::max<int>(MIN_SPACE, s->packet_space / SHRINK));
        return;
    }
    if (++s->clean_run < GROW_AFTER || s->packet_space >= s->data_space) return;
    s->packet_space = static_cast<uint16_t>(std::min<int>(s->data_space, 2 * s->packet_space));
    s->clean_run = 0;
}

// Source of the file's bytes for the encoder; counts what it gives.
struct FileFeed {
    KermitState* s;
    static int16_t next(void* c) {
        auto* f = static_cast<FileFeed*>(c);
        int16_t b =
            f->s->file_text ? kermit_next_text_byte(f->s) : transfer_next_byte(f->s->transfer);
        if (b >= 0) ++f->s->bytes_done;
        return b;
    }
};

// Source of a zero-terminated text.
struct TextFeed {
    const char* p;
    static int16_t next(void* c) {
        auto* f = static_cast<TextFeed*>(c);
        return *f->p ? static_cast<uint8_t>(*f->p++) : -1;
    }
};

// What a new session starts from: the 6-bit check and the other side's defaults.
void start_session(KermitState* s) {
    s->check = 1;
    s->remote.maxlx = 0;
    s->remote.window = 1;
    s->remote.chkt = '1';
    s->remote.maxl = 94;
    s->cautious = 0;
    s->round_trip_ms = 0;
    s->wait_ms = 0;
    kermit_set_data_space(s);
}

void reset_encoder(KermitState* s) {
    s->read_pos = s->end_pos = 0;
    s->lookahead = -1;
    s->source_done = 0;
}

// Builds the F packet of the loaded file: its plain name, encoded like data, in the whole
// data space (the shorter room of D packets on a noisy line would cut a long name).
void build_file_header(KermitState* s) {
    const TransferFile* node = s->transfer->files;
    const char* name = transfer_file_name(node);
    reset_encoder(s);
    TextFeed feed{name};
    kermit_encode(s, TextFeed::next, &feed);
    const uint16_t space = s->packet_space;
    s->packet_space = 0;
    int n = kermit_fill_data(s);
    s->packet_space = space;
    kermit_build_packet(s, nullptr, n, KPT_FILE);
    reset_encoder(s);
}

// Stops a send: the reason goes to the other side unless it gave up itself.
int16_t stop(KermitState* s, Answer a) {
    if (a == Answer::Error) return KERMIT_CANCELLED;
    send_error(s);
    report(s, KEV_GIVE_UP, 0);
    return a == Answer::Abort ? XFER_ABORTED : KERMIT_ABANDONED;
}

int16_t run_send(KermitState* s) {
    FileTransfer* t = s->transfer;
    char state = 'S';
    bool discard = false;
    for (;;) {
        Answer a;
        switch (state) {
        case 'S': {
            // This sender waits for the answer to each packet, so it asks for no window: the
            // receiver then keeps to stop and wait too, where an N of the next packet is the
            // acknowledgement of the one before.
            const uint8_t window = s->local.window;
            s->local.window = 1;
            int n = kermit_make_init(s, false);
            kermit_build_packet(s, nullptr, n, KPT_SEND_INIT);
            a = exchange(s, false, s->init_retries);
            if (a == Answer::Ack)
                kermit_take_init(
                    s, static_cast<int>(std::strlen(reinterpret_cast<char*>(s->rx_packet))));
            s->local.window = window;
            if (a != Answer::Ack) return stop(s, a);
            s->check = s->remote.chkt == '3' ? 3 : 1;  // from the next packet on
            // Short D packets first: the line has yet to show how many characters it spoils.
            s->packet_space = static_cast<uint16_t>(std::min<int>(s->data_space, START_SPACE));
            s->clean_run = 0;
            report(s, KEV_PROGRESS, 0);
            state = 'F';
            break;
        }
        case 'F':
            build_file_header(s);
            s->bytes_done = 0;
            discard = false;
            s->file_text = s->text;
            s->text_held = -1;
            if ((a = exchange(s, true, s->retry_limit)) != Answer::Ack) return stop(s, a);
            report(s, KEV_FILE, 0);
            state = s->remote.attributes ? 'A' : 'D';
            break;
        case 'A': {
            // The file's type, so that the receiver stores text in its own form.
            uint8_t data[8];
            kermit_build_packet(s, data, kermit_make_attributes(s, data), KPT_ATTRIBUTES);
            if ((a = exchange(s, true, s->retry_limit)) != Answer::Ack) return stop(s, a);
            state = 'D';
            if (s->rx_packet[0] == ATTRIBUTES_REFUSED) {
                set_reason(s, "the receiver refused the file");
                discard = true;
                state = 'Z';
            }
            break;
        }
        case 'D': {
            FileFeed feed{s};
            kermit_refill(s, FileFeed::next, &feed);
            if (t->at_eof == 2) {  // a read error while the buffer was topped up
                set_reason(s, "the file could not be read to its end");
                return stop(s, Answer::Silent);
            }
            int n = kermit_fill_data(s);
            if (n == 0) {
                state = 'Z';
                continue;  // same sequence number
            }
            kermit_build_packet(s, nullptr, n, KPT_DATA);
            int sendings = 0;
            if ((a = exchange(s, true, s->retry_limit, &sendings)) != Answer::Ack)
                return stop(s, a);
            adapt_packet_space(s, sendings);
            report(s, KEV_PROGRESS, s->bytes_done);
            if (s->rx_packet[0] == CANCEL_FILE || s->rx_packet[0] == CANCEL_BATCH) {
                set_reason(s, "the receiver refused the file");
                discard = true;
                state = 'Z';
            }
            break;
        }
        case 'Z': {
            uint8_t d = DISCARD;
            kermit_build_packet(s, &d, discard ? 1 : 0, KPT_EOF);
            if ((a = exchange(s, true, s->retry_limit)) != Answer::Ack) return stop(s, a);
            state = 'B';
            if (!discard && t->files && t->files->next) {
                t->files->sent = 1;
                transfer_end_file(t);
                int16_t r = transfer_load_file(t);
                if (r != 0) {
                    set_reason(s, "the next file could not be loaded (%d)", r);
                    ++s->sequence;
                    return stop(s, Answer::Silent);
                }
                state = 'F';
            }
            break;
        }
        case 'B':
            kermit_build_packet(s, nullptr, 0, KPT_BREAK);
            a = exchange(s, true, s->retry_limit);
            if (a == Answer::Silent && !discard) {
                // The receiver answered every file's Z, so it holds them all; the answer to the
                // end of the batch is lost when the receiver leaves right after sending it.
                s->reason[0] = '\0';
                report(s, EVENT_BATCH_END_UNANSWERED, 0);
                return KERMIT_COMPLETE;
            }
            if (a != Answer::Ack) return stop(s, a);
            return discard ? KERMIT_CANCELLED : KERMIT_COMPLETE;
        default: return KERMIT_BAD_STATE;
        }
        ++s->sequence;
    }
}

// --- Receiver -----------------------------------------------------------------------------------

// Decoded bytes into the frame's receive buffer, written out once past its flush mark.
struct BufferSink {
    KermitState* s;
    bool failed = false;
    static bool put(void* c, uint8_t b) {
        auto* k = static_cast<BufferSink*>(c);
        FileTransfer* t = k->s->transfer;
        *t->cursor++ = b;
        ++k->s->bytes_done;
        if (t->cursor > t->flush_mark && transfer_flush(k->s->port) != 0) {
            k->failed = true;
            return false;
        }
        return true;
    }
    // A text file's bytes, in the local line-end form.
    static bool put_text(void* c, uint8_t b) {
        return kermit_take_text_byte(static_cast<BufferSink*>(c)->s, b, put, c);
    }
};

// Collects a decoded file name.
bool name_sink(void* c, uint8_t b) {
    auto* name = static_cast<std::string*>(c);
    if (name->size() < 255) *name += static_cast<char>(b);
    return true;
}

// Answers packet seq: Y with data (n characters), or N.
void answer(KermitState* s, uint8_t type, int seq, const uint8_t* data, int n) {
    uint16_t keep = s->sequence;
    s->sequence = static_cast<uint16_t>(seq);
    kermit_build_packet(s, data, n, type);
    s->sequence = keep;
    kermit_send_packet(s);
}

// The Y of the S packet carries this side's send-init data, with the 6-bit check like the S.
void answer_init(KermitState* s) {
    int n = kermit_make_init(s, true);
    uint16_t keep = s->sequence;
    uint8_t check = s->check;
    s->sequence = 0;
    s->check = 1;
    kermit_build_packet(s, nullptr, n, KPT_ACK);
    s->sequence = keep;
    s->check = check;
    kermit_send_packet(s);
}

// Stores the complete file under the announced name (made safe, never replacing a file) and
// closes it; the next F opens a fresh temporary. false (with the reason) when that fails.
bool store_file(KermitState* s, const std::string& announced) {
    FileTransfer* t = s->transfer;
    if (transfer_flush(s->port) != 0 || transfer_keep_file(t, announced) != 0) {
        const char* why = t->target ? t->target->error.c_str() : "";
        set_reason(s, "the received file could not be stored%s%s", *why ? ": " : "", why);
        return false;
    }
    ++t->file_count;
    t->cursor = t->buffer;
    return true;
}

// Opens the temporary for the file an F packet announces, unless one is open already.
bool open_file(KermitState* s) {
    FileTransfer* t = s->transfer;
    t->cursor = t->buffer;
    if (t->file > 0) return true;
    if (transfer_open_temp(t) == 0) return true;
    const char* why = t->target ? t->target->error.c_str() : "";
    set_reason(s, "no file to receive into%s%s", *why ? ": " : "", why);
    return false;
}

int16_t receive_stop(KermitState* s, int16_t result, bool tell) {
    if (tell) send_error(s);
    transfer_drop_file(s->transfer);
    report(s, KEV_GIVE_UP, 0);
    return result;
}

// Packets that came ahead of one still missing (a sender with a window sends on without
// waiting): kept, answered, and taken in turn once the missing one arrives.
struct Ahead {
    bool here = false;
    uint8_t type = 0;
    std::string data;
};

// The receiver between packets.
struct Receiver {
    KermitState* s = nullptr;
    char state = 'R';  // R: waits for S; F: for F (or B); D: for D, A or Z
    int tries = 0;     // failed waits for the packet awaited (a good packet starts again)
    int repeats = 0;   // copies of packets taken before, in a row: no failure, but bounded
    int nak_for = -1;  // the packet an N already asked for since packets came ahead of it
    bool init_answered = false;
    bool replayed = false;  // the packet in hand was kept ahead, and answered then
    std::string name;       // of the file now coming
    std::string discarded;  // the first file its sender gave up on (Z with D)
    std::vector<Ahead> ahead = std::vector<Ahead>(64);
    int16_t result = 0;  // once a state ends the receive
};

// What a state made of the packet it awaited: taken (the sequence moves on), not one it
// takes (a failed wait), or the end of the receive with r.result.
enum class Took { Yes, No, End };

Took end_receive(Receiver& r, int16_t result) {
    r.result = result;
    return Took::End;
}

// Answers the packet in hand with an empty Y, unless it was answered when it came ahead.
void acknowledge(Receiver& r) {
    if (!r.replayed) answer(r.s, KPT_ACK, r.s->received_seq, nullptr, 0);
}

// The packet awaited, n data characters or -1: the one kept ahead under its number, else the
// next one read from the line.
int next_packet(Receiver& r, int want) {
    KermitState* s = r.s;
    Ahead& a = r.ahead[want];
    r.replayed = a.here;
    if (!r.replayed) return kermit_read_packet(s);
    int n = static_cast<int>(a.data.size());
    std::memcpy(s->rx_packet, a.data.data(), a.data.size());
    s->rx_packet[n] = 0;
    s->received_type = a.type;
    s->received_seq = static_cast<int16_t>(want);
    a = Ahead{};
    return n;
}

// State R: the S packet; its parameters are adopted and answered with this side's.
Took take_send_init(Receiver& r, int n) {
    KermitState* s = r.s;
    if (s->received_type != KPT_SEND_INIT) return Took::No;
    kermit_take_init(s, n);
    answer_init(s);
    s->check = s->remote.chkt == '3' ? 3 : 1;  // from the next packet on
    report(s, KEV_PROGRESS, 0);
    r.init_answered = true;
    r.state = 'F';
    return Took::Yes;
}

// State F: a file header opens the temporary for the file; B ends the batch, complete unless
// the sender discarded a file of it.
Took take_file_header(Receiver& r, int n) {
    KermitState* s = r.s;
    if (s->received_type == KPT_BREAK) {
        acknowledge(r);
        transfer_drop_file(s->transfer);  // the temporary no file came into
        if (r.discarded.empty()) return end_receive(r, KERMIT_COMPLETE);
        // The batch ended, but not every file in it arrived.
        set_reason(
            s,
            "the sender gave up on %s (it discarded the file); nothing was stored under its name",
            r.discarded.c_str());
        report(s, KEV_GIVE_UP, 0);
        return end_receive(r, KERMIT_CANCELLED);
    }
    if (s->received_type != KPT_FILE) return Took::No;
    r.name.clear();
    kermit_decode(s, s->rx_packet, n, name_sink, &r.name);
    if (!open_file(s)) return end_receive(r, receive_stop(s, KERMIT_ABANDONED, true));
    s->bytes_done = 0;
    s->file_text = s->text;
    s->text_held = -1;
    acknowledge(r);
    report(s, KEV_FILE, 0);
    r.state = 'D';
    return Took::Yes;
}

// State D: data packets are decoded into the file, attributes noted; Z stores the file (or
// drops it when its sender discarded it) and waits for the next header.
Took take_data(Receiver& r, int n) {
    KermitState* s = r.s;
    const int seq = s->received_seq;
    BufferSink sink{s};
    switch (s->received_type) {
    case KPT_DATA: {
        int32_t got = kermit_decode(s, s->rx_packet, n,
                                    s->file_text ? BufferSink::put_text : BufferSink::put, &sink);
        if (sink.failed) {
            set_reason(s, "the received file could not be written");
            return end_receive(r, receive_stop(s, KERMIT_ABANDONED, true));
        }
        if (got == KERMIT_MALFORMED) {
            set_reason(
                s,
                "packet %d has a malformed data field (cut inside a prefix, or a repeat count "
                "out of range)",
                seq);
            return end_receive(r, receive_stop(s, KERMIT_ABANDONED, true));
        }
        acknowledge(r);
        report(s, KEV_PROGRESS, s->bytes_done);
        return Took::Yes;
    }
    case KPT_EOF:
        if (n > 0 && s->rx_packet[0] == DISCARD) {
            transfer_drop_file(s->transfer);  // the sender gave this file up
            if (r.discarded.empty()) r.discarded = r.name.empty() ? "a file" : r.name;
        } else if (s->file_text && !kermit_end_text(s, BufferSink::put, &sink)) {
            set_reason(s, "the received file could not be written");
            return end_receive(r, receive_stop(s, KERMIT_ABANDONED, true));
        } else if (!store_file(s, s->lower_names ? kermit_local_name(r.name) : r.name)) {
            return end_receive(r, receive_stop(s, KERMIT_ABANDONED, true));
        }
        acknowledge(r);
        r.state = 'F';
        return Took::Yes;
    case KPT_ATTRIBUTES:
        if (kermit_attributes_say_text(s->rx_packet, n)) s->file_text = 1;  // else only noted
        acknowledge(r);
        return Took::Yes;
    default: return Took::No;
    }
}

// What a good packet other than the one awaited is, once the send-init exchange is done.
enum class Aside { Answered, TooManyCopies, Neither };

// A copy of a packet taken before (its answer was lost) is answered again; a packet ahead of
// the awaited one, within the window, is kept and answered, and the missing one asked for with
// one N per gap (the sender resends for every N it reads, and each copy would cost it a try).
Aside answer_out_of_turn(Receiver& r, int want, int n) {
    KermitState* s = r.s;
    const int seq = s->received_seq;
    const int distance = (seq - want + 64) % 64;  // how far ahead
    if (distance >= 64 - std::max<int>(s->remote.window, 1)) {
        if (seq == 0 && r.state == 'F' && s->received_type == KPT_SEND_INIT)
            answer_init(s);
        else
            answer(s, KPT_ACK, seq, nullptr, 0);
        // An intact copy is no failure of the line; only a sender that never moves on ends it.
        return ++r.repeats >= REPEAT_LIMIT * s->retry_limit ? Aside::TooManyCopies
                                                            : Aside::Answered;
    }
    if (distance == 0 || distance >= s->remote.window) return Aside::Neither;
    Ahead& a = r.ahead[seq];
    a.here = true;
    a.type = static_cast<uint8_t>(s->received_type);
    a.data.assign(reinterpret_cast<char*>(s->rx_packet), static_cast<size_t>(n));
    answer(s, KPT_ACK, seq, nullptr, 0);
    if (r.nak_for != want) {
        report(s, KEV_RETRY, want);
        answer(s, KPT_NAK, want, nullptr, 0);
        r.nak_for = want;
    }
    return Aside::Answered;
}

int16_t run_receive(KermitState* s) {
    Receiver r;
    r.s = s;
    for (;;) {
        if (abort_key_pressed(s->port)) {
            set_reason(s, "cancelled with the abort key");
            return receive_stop(s, XFER_ABORTED, true);
        }
        const int want = s->sequence % 64;
        int n = next_packet(r, want);
        if (n >= 0 && s->received_type == KPT_ERROR) {
            set_reason(s, "the sender stopped: %s", message_of(s).c_str());
            return receive_stop(s, KERMIT_CANCELLED, false);
        }
        if (n >= 0 && s->received_seq == want) {
            kermit_trace(s, "Received correct sequence number %d", want);
            Took took;
            switch (r.state) {
            case 'R': took = take_send_init(r, n); break;
            case 'F': took = take_file_header(r, n); break;
            case 'D': took = take_data(r, n); break;
            default: return KERMIT_BAD_STATE;
            }
            if (took == Took::End) return r.result;
            if (took == Took::Yes) {
                ++s->sequence;
                r.tries = 0;
                r.repeats = 0;
                r.nak_for = -1;
                continue;
            }
        } else if (n >= 0 && r.init_answered) {
            Aside aside = answer_out_of_turn(r, want, n);
            if (aside == Aside::TooManyCopies) break;
            if (aside == Aside::Answered) continue;
        }
        if (++r.tries >= (r.state == 'R' ? s->init_retries : s->retry_limit)) break;
        report(s, KEV_RETRY, want);
        answer(s, KPT_NAK, want, nullptr, 0);
        r.nak_for = want;
    }
    if (r.state == 'R')
        set_reason(s, "no send-init packet from the sender after %d tries", s->init_retries);
    else
        set_reason(s, "no good packet %d from the sender after %d tries", s->sequence % 64,
                   s->retry_limit);
    return receive_stop(s, KERMIT_ABANDONED, true);
}

}  // namespace

int16_t kermit_init(ComPort* port, FileTransfer* transfer, KermitState* state) {
    int16_t r = kermit_prepare(state, port);
    if (r != 0) return r;
    state->transfer = transfer;
    transfer->kermit = state;
    return 0;
}

namespace {

// One session on the line: the port's settings kept aside for its length, cooked receive with
// the other side's time-out, sequence numbers from 0.
int16_t run_session(KermitState* s, bool sending) {
    ComPort* port = s->port;
    port_push_settings(port);
    port->rx_cooked = 1;
    port->rx_char_timeout = static_cast<uint16_t>(s->remote.time * 1000);
    s->reason[0] = '\0';
    s->sequence = 0;
    start_session(s);
    int16_t result;
    if (sending) {
        reset_encoder(s);
        result = run_send(s);
    } else {
        result = run_receive(s);
    }
    port_pop_settings(port);
    return result;
}

}  // namespace

int16_t kermit_send(KermitState* s) { return run_session(s, true); }

int16_t kermit_receive(KermitState* s) { return run_session(s, false); }

const char* kermit_reason(const KermitState* s) { return s->reason; }
