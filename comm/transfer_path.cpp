// Send-list entries for host files named by path rather than found with a DOS pattern: a
// command-line tool sends any ordinary file, under any name the host allows, and announces the
// name it chooses. The list, the load and the protocols are the frame's own.
#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>

#include "comm/comm.h"

int16_t transfer_add_path(FileTransfer* t, const std::string& path, const std::string& announce) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ADD_NO_MATCH;
    TransferFile* node = new (std::nothrow) TransferFile{};
    if (!node) return ADD_NO_NODE;
    node->find = new (std::nothrow) DosFind;
    if (!node->find) {
        delete node;
        return ADD_NO_SEARCH;
    }
    node->path = path;
    node->announce = announce;
    std::strncpy(node->find->name, announce.c_str(), sizeof node->find->name - 1);
    node->find->name[sizeof node->find->name - 1] = '\0';
    node->find->size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    node->find->attrib = DOS_ATTR_ARCHIVE;
    TransferFile* last = t->files;
    while (last && last->next) last = last->next;
    node->prev = last;
    if (last)
        last->next = node;
    else
        t->files = node;
    t->count = 0;
    ++t->file_count;
    return 0;
}

const char* transfer_file_name(const TransferFile* node) {
    if (!node->announce.empty()) return node->announce.c_str();
    return node->find ? node->find->name : node->pattern;
}
