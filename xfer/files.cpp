// kxfer's own file list: any ordinary file named by its path, announced under its base name
// (for Kermit in the common form C-Kermit sends by default), and the checks that keep a
// directory, a device or an unreadable file from being sent at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "comm/kermit.h"
#include "xfer/kxfer.h"

std::string kxfer_announced_name(const std::string& path, bool kermit, bool literal) {
    std::string base = std::filesystem::path(path).filename().string();
    return kermit && !literal ? kermit_converted_name(base) : base;
}

std::string kxfer_unsendable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "no such file" : std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a directory; give the files in it";
    if (!S_ISREG(st.st_mode)) return "it is not an ordinary file (a device, a pipe or a socket)";
    // The send list keeps a file's size in 32 bits (as the DOS layer gives it), and YMODEM
    // announces that size: a receiver would store a larger file cut short.
    if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFull)
        return "it is larger than 4 GiB, the most kxfer sends";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string("it cannot be read: ") + std::strerror(errno);
    ::close(fd);
    // The frame opens files through the DOS layer, which reads '\\' as a folder separator.
    if (path.find('\\') != std::string::npos) return "kxfer cannot open a name with a backslash";
    return "";
}
