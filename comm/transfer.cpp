// The file transfer frame of the send side: the list of files to send (found with a DOS
// pattern), loading the current file into memory whole or in parts refilled from disk, the
// dispatch of transfer_send to the protocol of its code, and the clean-up after every send.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "comm/comm.h"
#include "comm/kermit.h"
#include "pc/dos.h"
#include "xfer_internal.h"

TransferStats transfer_stats{};

namespace {

// The directory part of a pattern ("", or up to and including its last '/', '\' or ':').
std::string directory_of(const char* pattern) {
    std::string p = pattern;
    size_t cut = p.find_last_of("/\\:");
    return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

// Takes node off the end of the list and frees it with its search record.
void drop_last(FileTransfer* t, TransferFile* node) {
    if (node->prev)
        node->prev->next = nullptr;
    else
        t->files = nullptr;
    delete node->find;
    delete node;
}

// The search result without the search state, for a list node.
void copy_result(DosFind* to, const DosFind& from) {
    std::memcpy(to->name, from.name, sizeof to->name);
    to->size = from.size;
    to->time = from.time;
    to->date = from.date;
    to->attrib = from.attrib;
}

void free_buffer(FileTransfer* t) {
    delete[] t->buffer;
    t->buffer = nullptr;
    t->cursor = nullptr;
    t->count = 0;
}

void close_file(FileTransfer* t) {
    if (t->file > 0) dos_close(t->file);
    t->file = 0;
}

// Reads up to n bytes at buffer; the bytes read (a read error ends the reading), and whether it
// failed.
int32_t read_up_to(int handle, uint8_t* buffer, int32_t n, bool* failed) {
    int32_t got = 0;
    *failed = false;
    while (got < n) {
        int32_t want = n - got;
        if (want > (1 << 30)) want = 1 << 30;
        int r = dos_read(handle, buffer + got, static_cast<int>(want));
        if (r < 0) {
            *failed = true;
            break;
        }
        if (r == 0) break;
        got += r;
    }
    return got;
}

}  // namespace

int16_t transfer_add_files(FileTransfer* t, const char* pattern) {
    t->count = 0;
    // Each node keeps its pattern (the load opens the file in the pattern's directory): one
    // that does not fit would send a file from somewhere else, so it matches nothing.
    if (std::strlen(pattern) >= sizeof(TransferFile::pattern)) return ADD_NO_MATCH;
    TransferFile* last = t->files;
    while (last && last->next) last = last->next;
    DosFind search;
    bool first = true;
    int16_t added = 0;
    for (;;) {
        TransferFile* node = new (std::nothrow) TransferFile{};
        if (!node) return added ? 0 : ADD_NO_NODE;
        node->prev = last;
        if (last)
            last->next = node;
        else
            t->files = node;
        std::strncpy(node->pattern, pattern, sizeof node->pattern - 1);
        node->find = new (std::nothrow) DosFind;
        if (!node->find) {
            drop_last(t, node);
            return ADD_NO_SEARCH;
        }
        int r = first ? dos_findfirst(pattern, &search) : dos_findnext(&search);
        first = false;
        if (r != 0) {
            drop_last(t, node);
            return added ? 0 : ADD_NO_MATCH;
        }
        copy_result(node->find, search);
        node->sent = 0;
        ++t->file_count;
        ++added;
        last = node;
    }
}

int16_t transfer_load_file(FileTransfer* t) {
    if (t->buffer) transfer_end_file(t);
    TransferFile* node = t->files;
    while (node && node->sent == 1) node = node->next;
    if (!node) return XFER_NO_FILE;
    std::string name =
        node->path.empty() ? directory_of(node->pattern) + node->find->name : node->path;
    int handle = dos_open(name.c_str(), DOS_READ);
    if (handle < 0) return XFER_OPEN_FAILED;
    int64_t room = dos_free_memory() - TRANSFER_KEEP_FREE;
    if (room < TRANSFER_MIN_BUFFER) {
        dos_close(handle);
        return XFER_NO_MEMORY;
    }
    // count is 32-bit: a part buffer never holds more than it can count.
    if (room > INT32_MAX) room = INT32_MAX;
    int64_t size = node->find->size;
    int32_t capacity;
    if (size < room) {
        capacity = static_cast<int32_t>(size);
        t->buffer_mode = BUFFER_WHOLE;
    } else {
        capacity = static_cast<int32_t>(room);
        t->buffer_mode = BUFFER_PART;
    }
    // An empty file still gets a buffer, so that "a file is loaded" reads from buffer alone.
    t->buffer = new (std::nothrow) uint8_t[capacity > 0 ? capacity : 1];
    if (!t->buffer) {
        dos_close(handle);
        return XFER_NO_MEMORY;
    }
    t->file = static_cast<int16_t>(handle);
    t->at_eof = 0;
    bool failed = false;
    t->count = read_up_to(handle, t->buffer, capacity, &failed);
    if (t->count != capacity) {
        free_buffer(t);
        close_file(t);
        return XFER_SHORT_FILE;
    }
    t->cursor = t->buffer;
    return 0;
}

int16_t transfer_next_byte(FileTransfer* t) {
    if (!t->buffer) return -1;
    if (t->cursor < t->buffer + t->count) return *t->cursor++;
    if (t->buffer_mode == BUFFER_WHOLE || t->at_eof) return -1;
    // Refill: until the file ends every read filled the buffer, so count is its capacity. The
    // last TRANSFER_OVERLAP bytes taken are read again in front of the cursor.
    int32_t capacity = t->count;
    bool failed = false;
    int32_t got = 0;
    if (dos_seek(t->file, -TRANSFER_OVERLAP, DOS_SEEK_CUR) < 0)
        failed = true;
    else
        got = read_up_to(t->file, t->buffer, capacity, &failed);
    if (failed || got < TRANSFER_OVERLAP) {
        // The file cannot be read back (or shrank under us): stop here, and say so.
        t->at_eof = 2;
        t->count = 0;
        t->cursor = t->buffer;
        return -1;
    }
    if (got < capacity) t->at_eof = 1;
    t->count = got;
    t->cursor = t->buffer + TRANSFER_OVERLAP;
    if (t->cursor < t->buffer + t->count) return *t->cursor++;
    return -1;
}

int16_t transfer_end_file(FileTransfer* t) {
    if (t->buffer) free_buffer(t);
    close_file(t);
    TransferFile* node = t->files;
    if (!node) return -1;
    t->files = node->next;
    if (t->files) t->files->prev = nullptr;
    delete node->find;
    delete node;
    return 0;
}

int16_t transfer_send(ComPort* port, FileTransfer* t, int16_t code, TransferStatus callback) {
    port->transfer = t;
    if (t->timeout_ms == 0) t->timeout_ms = TRANSFER_DEFAULT_TIMEOUT;
    if (callback) t->status_callback = callback;
    t->stats = &transfer_stats;
    t->protocol = code;
    int16_t result = 0;
    auto xmodem_blocks = [t](int16_t size, int16_t start) {
        t->block_size = size;
        t->block_start = start;
        t->block_now = 0;
        t->good_run = 0;
        if (t->retries == 0) t->retries = TRANSFER_DEFAULT_RETRIES;
    };
    switch (code) {
    case PROTO_XMODEM:
    case PROTO_XMODEM_CRC:
        xmodem_blocks(128, 1);
        result = transfer_load_file(t);
        if (result == 0) result = xmodem_start(port);
        break;
    case PROTO_XMODEM_1K:
        xmodem_blocks(1024, 2);
        // 128-byte blocks until the line has shown itself clean enough for 1K.
        t->block_now = static_cast<int16_t>(comm_detail::SMALL_BLOCK);
        result = transfer_load_file(t);
        if (result == 0) result = xmodem_start(port);
        break;
    case PROTO_YMODEM:
    case PROTO_YMODEM_G:
        xmodem_blocks(1024, 2);  // the batch sender loads each file itself
        result = xmodem_start(port);
        break;
    case PROTO_ASCII:
        result = transfer_load_file(t);
        if (result == 0) result = ascii_send(port);
        break;
    case PROTO_KERMIT:
        // Runs only on a transfer kermit_init prepared; without one nothing is sent (result 0).
        result = transfer_load_file(t);
        if (result == 0 && t->kermit) {
            result = kermit_send(t->kermit);
            if (result == KERMIT_COMPLETE) result = XFER_OK;
        }
        break;
    default: break;  // unknown code: nothing is sent
    }
    if (result == XFER_OK && t->files) t->files->sent = 1;
    transfer_end_file(t);
    return result;
}
