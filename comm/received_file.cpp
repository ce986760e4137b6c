// Received files: the temporary file a receive writes into (and the flush of the receive buffer
// to it), and what becomes of it: moved into
// place under a safe, unique name, put in place of a named file, or deleted. The receive frame,
// every receiving protocol and the shell's own captures call these; they call no protocol.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "comm/comm.h"
#include "pc/dos.h"
#include "received_file.h"
#include "xfer_internal.h"

namespace {

constexpr int MAX_TEMPS = 9999;    // temp0001.$$$ ... temp9999.$$$
constexpr size_t MAX_NAME = 255;   // longest file name the host's file systems take
constexpr int RENAME_TRIES = 100;  // names tried when others take them meanwhile

ReceiveTarget default_target;  // the current folder and the name "received"

}  // namespace

namespace comm_detail {

ReceiveTarget& target_of(FileTransfer* t) { return t->target ? *t->target : default_target; }

std::string in_dir(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    char last = dir.back();
    return last == '/' || last == '\\' ? dir + name : dir + "/" + name;
}

std::string dos_error_text(int err) {
    switch (-err) {
    case DOSERR_PATH_NOT_FOUND: return "the folder does not exist";
    case DOSERR_ACCESS_DENIED: return "access denied";
    case DOSERR_DISK_FULL: return "the disk is full";
    case DOSERR_WRITE_PROTECT: return "the disk is write-protected";
    case DOSERR_TOO_MANY_OPEN: return "too many open files";
    default: return "DOS error " + std::to_string(-err);
    }
}

void close_file(FileTransfer* t) {
    if (t->file > 0) dos_close(t->file);
    t->file = 0;
}

}  // namespace comm_detail

using namespace comm_detail;

std::string transfer_safe_name(const std::string& announced) {
    std::string name = announced;
    size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        name = name.substr(2);
    for (char& c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::string("<>:\"|?*").find(c) != std::string::npos) c = '_';
    }
    size_t first = name.find_first_not_of(". ");
    name = first == std::string::npos ? "" : name.substr(first);
    size_t last = name.find_last_not_of(". ");
    name = last == std::string::npos ? "" : name.substr(0, last + 1);
    if (name.size() > MAX_NAME) name.resize(MAX_NAME);
    if (name.empty()) return "received";
    // DOS device names stay devices whatever their extension ("CON.TXT" is the console).
    std::string stem = name.substr(0, name.find('.'));
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    bool device = false;
    for (const char* d : devices) device = device || stem == d;
    if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
        stem[3] >= '1' && stem[3] <= '9')
        device = true;
    if (device) name = "_" + name;
    return name;
}

std::string transfer_unique_name(const std::string& dir, const std::string& name) {
    // Taken is anything of that name, a folder too: a file is never renamed onto one.
    if (!dos_name_taken(in_dir(dir, name).c_str())) return name;
    size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    if (ext.size() > MAX_NAME / 2) ext.clear();  // a "extension" that long is part of the name
    if (ext.empty()) stem = name;
    for (int n = 1;; ++n) {
        std::string suffix = "-" + std::to_string(n) + ext;
        // The stem gives way so that the new name still fits the file system's name limit.
        std::string candidate =
            stem.substr(0, std::min(stem.size(), MAX_NAME - suffix.size())) + suffix;
        if (!dos_name_taken(in_dir(dir, candidate).c_str())) return candidate;
    }
}

int16_t transfer_flush(ComPort* port) {
    FileTransfer* t = port->transfer;
    bool pause = port->flow_polled && (port->flow_mode & FLOW_XON);
    if (pause) port_putc(port, static_cast<int16_t>(port->xoff_char));
    int16_t result = 0;
    int n = static_cast<int>(t->cursor - t->buffer);
    if (n > 0) {
        int wrote = t->file > 0 ? dos_write(t->file, t->buffer, n) : -DOSERR_INVALID_HANDLE;
        if (wrote != n) {
            ReceiveTarget& target = target_of(t);
            target.error = "cannot write " + target.temp + ": " +
                           dos_error_text(wrote < 0 ? wrote : -DOSERR_DISK_FULL);
            ++t->stats->write_errors;
            report(port, RX_WRITE_ERROR, 0);
            result = RX_WRITE_ERROR;
        } else {
            t->cursor = t->buffer;
        }
    }
    if (pause) port_putc(port, static_cast<int16_t>(port->xon_char));
    return result;
}

int16_t transfer_open_temp(FileTransfer* t) {
    ReceiveTarget& target = target_of(t);
    close_file(t);
    target.temp.clear();
    for (int n = 1; n <= MAX_TEMPS; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "temp%04d.$$$", n);
        std::string path = in_dir(target.dir, name);
        int h = dos_create_new(path.c_str());
        if (h >= 0) {
            t->file = static_cast<int16_t>(h);  // DOS handles are small numbers
            target.temp = path;
            return 0;
        }
        if (h != -DOSERR_ACCESS_DENIED || !dos_name_taken(path.c_str())) {
            target.error = "cannot create " + path + ": " + dos_error_text(h);
            return RX_NO_FILE;
        }
    }
    target.error = "no free temporary file name in " + (target.dir.empty() ? "." : target.dir);
    return RX_NO_FILE;
}

int16_t transfer_keep_file(FileTransfer* t, const std::string& announced) {
    ReceiveTarget& target = target_of(t);
    int32_t size = 0;
    if (t->file > 0) {
        long end = dos_seek(t->file, 0, DOS_SEEK_END);
        size = end > 0 ? static_cast<int32_t>(end) : 0;
    }
    int closed = t->file > 0 ? dos_close(t->file) : 0;
    t->file = 0;
    if (closed < 0) {
        target.error = "cannot close " + target.temp + ": " + dos_error_text(closed);
        transfer_drop_file(t);
        return RX_WRITE_ERROR;
    }
    std::string wanted = transfer_safe_name(announced.empty() ? target.name : announced);
    for (int attempt = 0; attempt < RENAME_TRIES; ++attempt) {
        std::string name = transfer_unique_name(target.dir, wanted);
        std::string path = in_dir(target.dir, name);
        int rc = dos_rename(target.temp.c_str(), path.c_str());
        if (rc == 0) {
            target.stored.push_back({announced, path, name != wanted, size});
            target.temp.clear();
            return 0;
        }
        if (rc != -DOSERR_ACCESS_DENIED || !dos_name_taken(path.c_str())) {
            target.error =
                "cannot rename " + target.temp + " to " + path + ": " + dos_error_text(rc);
            transfer_drop_file(t);
            return RX_WRITE_ERROR;
        }
        // Another program took the name meanwhile: pick the next free one.
    }
    target.error = "cannot find a free name for " + wanted;
    transfer_drop_file(t);
    return RX_WRITE_ERROR;
}

void transfer_drop_file(FileTransfer* t) {
    ReceiveTarget& target = target_of(t);
    close_file(t);
    if (!target.temp.empty()) dos_delete(target.temp.c_str());
    target.temp.clear();
}

int16_t transfer_replace_file(FileTransfer* t) {
    ReceiveTarget& target = target_of(t);
    int closed = t->file > 0 ? dos_close(t->file) : 0;
    t->file = 0;
    std::string path = in_dir(target.dir, target.name);
    int rc = closed < 0 ? closed : dos_replace(target.temp.c_str(), path.c_str());
    if (rc < 0) {
        target.error =
            "cannot put " + target.temp + " in place of " + path + ": " + dos_error_text(rc);
        transfer_drop_file(t);
        return RX_WRITE_ERROR;
    }
    target.temp.clear();
    return 0;
}
