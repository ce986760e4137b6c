// DOS file services over the host's files: handles, case-insensitive name resolution, find
// first/next with DOS wildcards over 8.3 names, free space and memory, critical errors.
#include "pc/dos.h"
#include <atomic>

#include "host/syscalls.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

constexpr int FIRST_HANDLE = 5;                             // 0-4 are DOS's standard devices
// Also the table's size and the exclusive upper bound: the handles given out run from 5 to 254,
// and slots 0 to 4 stay unused.
constexpr int MAX_HANDLES = 255;                            // handles a program may hold open
constexpr const char* FORBIDDEN_83 = " \"*+,/:;<=>?[\\]|";  // not allowed in a DOS name

// Guards fds and fds_ready. Reads, writes and seeks hold it only inside host_fd while the
// descriptor is looked up, so a slow transfer on one handle does not hold up another thread's.
std::mutex lock;
int fds[MAX_HANDLES];  // DOS handle -> host descriptor, -1 when free
bool fds_ready = false;
CriticalErrorHandler critical = nullptr;  // installed critical-error handler
void (*break_handler)() = nullptr;        // installed console-break handler

// Call with lock held, before any look at fds. The array starts out zeroed, and 0 is a valid host
// descriptor, so each slot must become -1 before it can count as free.
void init_handles() {
    if (fds_ready) return;
    std::fill(std::begin(fds), std::end(fds), -1);
    fds_ready = true;
}

// Gives -1 for a number outside the table's range and for a free slot alike; the callers turn both
// into DOSERR_INVALID_HANDLE. The standard devices 0 to 4 are refused here too.
int host_fd(int handle) {
    std::lock_guard<std::mutex> guard(lock);
    init_handles();
    if (handle < FIRST_HANDLE || handle >= MAX_HANDLES) return -1;
    return fds[handle];
}

std::string upper(std::string s) {
    // The cast keeps bytes from 0x80 up out of toupper as negative values, which would be
    // undefined behaviour.
    for (char& c : s) c = char(std::toupper(uint8_t(c)));
    return s;
}

// The errors that are shown to the critical-error handler. A full disk is not one of them: it is
// returned like an ordinary error.
bool is_critical(int doserr) {
    return doserr == DOSERR_WRITE_PROTECT || doserr == DOSERR_NOT_READY ||
           doserr == DOSERR_WRITE_FAULT || doserr == DOSERR_READ_FAULT;
}

// Host errno -> DOS error; critical ones go through the handler first. Returns -doserr.
int fail(int err, const char* name, bool writing = false) {
    int d;
    switch (err) {
    case ENOENT: d = DOSERR_FILE_NOT_FOUND; break;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: d = DOSERR_PATH_NOT_FOUND; break;
    case EMFILE:
    case ENFILE: d = DOSERR_TOO_MANY_OPEN; break;
    case EBADF: d = DOSERR_INVALID_HANDLE; break;
    case EINVAL: d = DOSERR_INVALID_FUNCTION; break;
    case EXDEV: d = DOSERR_NOT_SAME_DEVICE; break;
    case EROFS: d = DOSERR_WRITE_PROTECT; break;
    case ENOSPC:
    case EDQUOT: d = DOSERR_DISK_FULL; break;
    // The one case where the direction matters: EIO becomes a write fault or a read fault by what
    // the caller was doing.
    case EIO: d = writing ? DOSERR_WRITE_FAULT : DOSERR_READ_FAULT; break;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case EAGAIN: d = DOSERR_NOT_READY; break;
    default: d = DOSERR_ACCESS_DENIED; break;  // EACCES, EPERM, EEXIST, EISDIR, ETXTBSY ...
    }
    // Calls that work on a handle have no name to give and pass nullptr, which the handler
    // receives as an empty string.
    if (is_critical(d) && critical) critical(d, name ? name : "");  // answer noted, never prompts
    return -d;
}

// Turns a DOS path into host form without looking at the disk: "C:\DOCS\A.TXT" becomes
// "DOCS/A.TXT", relative to the current directory whatever the letter. Without a drive letter a
// leading backslash stays, so "\DOCS" becomes the host's "/DOCS".
std::string normalise(const std::string& name) {
    std::string s = name;
    std::replace(s.begin(), s.end(), '\\', '/');
    if (s.size() >= 2 && std::isalpha(uint8_t(s[0])) && s[1] == ':') {
        // A drive letter names the one drive there is: the current directory.
        s.erase(0, 2);
        while (!s.empty() && s[0] == '/') s.erase(0, 1);
    }
    return s;
}

// Finds the entry of dir whose name equals want ignoring case; the exact name wins.
bool find_entry(const std::string& dir, const std::string& want, std::string& found) {
    struct stat st;
    std::string exact = (dir.empty() ? "" : dir + "/") + want;
    // Trying the exact spelling first saves the scan and settles which file is meant when names
    // differing only in case stand side by side. Failing that, the first match in the host's
    // directory order is taken.
    if (sys().stat(exact.empty() ? "." : exact.c_str(), &st) == 0) {
        found = want;
        return true;
    }
    DIR* d = sys().opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    std::string key = upper(want);
    bool ok = false;
    while (struct dirent* e = sys().readdir(d)) {
        if (upper(e->d_name) == key) {
            found = e->d_name;
            ok = true;
            break;
        }
    }
    sys().closedir(d);
    return ok;
}

// Splits a resolved path into its directory ("" = current) and file name.
void split(const std::string& path, std::string& dir, std::string& file) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir.clear();
        file = path;
    } else {
        // A slash at position 0 is itself the directory: "/A.TXT" splits into "/" and "A.TXT",
        // where cutting it off would leave "", the current directory.
        dir = path.substr(0, slash == 0 ? 1 : slash);
        file = path.substr(slash + 1);
    }
}

// FCB form of an 8.3 name or pattern: 11 characters, '*' expanded to '?', blanks as padding.
std::string fcb_form(const std::string& s) {
    std::string out(11, ' ');
    size_t dot = s.find('.');
    std::string base = s.substr(0, dot), ext = dot == std::string::npos ? "" : s.substr(dot + 1);
    auto fill = [&](const std::string& part, size_t at, size_t width) {
        for (size_t i = 0, o = 0; i < part.size() && o < width; ++i) {
            if (part[i] == '*') {
                while (o < width) out[at + o++] = '?';
                break;
            }
            out[at + o++] = char(std::toupper(uint8_t(part[i])));
        }
    };
    fill(base, 0, 8);
    fill(ext, 8, 3);
    return out;
}

uint16_t dos_time(time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    // Hours in the top five bits, minutes in six, then two-second units in five: 13:45:30 gives
    // 26624 + 1440 + 15 = 28079, and an odd second is rounded down.
    return uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

uint16_t dos_date(time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    // The year has seven bits counted from 1980, so it is held within 1980 to 2107 rather than
    // spilling over. 15 March 2024 packs as 44 << 9 | 3 << 5 | 15 = 22639.
    int year = std::clamp(tm.tm_year + 1900 - 1980, 0, 127);
    return uint16_t(year << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

// Hands out the next name from the list that dos_findfirst gathered. The position moves on before
// the file is examined, so an entry that is skipped is not tried again; directories are skipped
// here as well as vanished files.
int fill_find(DosFind* f) {
    while (f->next < f->matches.size()) {
        const std::string& name = f->matches[f->next++];
        std::string path = (f->dir.empty() ? "" : f->dir + "/") + name;
        struct stat st;
        if (sys().stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // gone since
        std::snprintf(f->name, sizeof f->name, "%s", name.c_str());
        // Sizes from 4 GB up are reported as the largest 32-bit value instead of wrapping to a
        // small one.
        f->size = uint32_t(std::min<off_t>(st.st_size, UINT32_MAX));
        f->time = dos_time(st.st_mtime);
        f->date = dos_date(st.st_mtime);
        f->attrib = DOS_ATTR_ARCHIVE | ((st.st_mode & S_IWUSR) ? 0 : DOS_ATTR_READONLY);
        return 0;
    }
    return -DOSERR_NO_MORE_FILES;
}

int open_resolved(const char* name, int flags) {
    std::string path = dos_resolve(name);
    int fd = sys().open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        int err = errno;
        std::string dir, file;
        split(path, dir, file);
        struct stat st;
        // The host says ENOENT both for a missing file and for a missing directory on the way to
        // it, while DOS has a code for each. If the directory cannot be examined either, the path
        // is what was not found.
        if (err == ENOENT && !dir.empty() && sys().stat(dir.c_str(), &st) != 0)
            return -DOSERR_PATH_NOT_FOUND;
        return fail(err, name, (flags & O_ACCMODE) != O_RDONLY);
    }
    struct stat st;
    // The host lets a directory be opened for reading, so it has to be recognised after the open
    // and refused.
    if (sys().fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        sys().close(fd);
        return -DOSERR_ACCESS_DENIED;
    }
    std::lock_guard<std::mutex> guard(lock);
    init_handles();
    // The lowest free number is handed out, so a closed handle is soon used again.
    for (int h = FIRST_HANDLE; h < MAX_HANDLES; ++h) {
        if (fds[h] < 0) {
            fds[h] = fd;
            return h;
        }
    }
    sys().close(fd);
    return -DOSERR_TOO_MANY_OPEN;
}

}  // namespace

// Passing nullptr removes a handler; both are tested before they are called.
void dos_set_critical_handler(CriticalErrorHandler handler) { critical = handler; }
void dos_set_break_handler(void (*handler)()) { break_handler = handler; }
void dos_raise_break() {
    if (break_handler) break_handler();
}

// Matches a path component by component against the disk, so that "docs\letter.txt" yields
// "Docs/LETTER.TXT" if those are the names there. A name that does not exist yet keeps the
// caller's spelling, which is what lets the create calls use the result. No error is reported
// here: the host call that follows finds out.
std::string dos_resolve(const std::string& name) {
    std::string s = normalise(name);
    if (s.empty()) return s;
    std::string out = s[0] == '/' ? "/" : "";
    size_t pos = s[0] == '/' ? 1 : 0;
    bool lost = false;  // a component was not found: the rest stays as given
    while (pos <= s.size()) {
        size_t slash = s.find('/', pos);
        std::string part =
            s.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (!part.empty()) {
            // out ends in a slash whenever another component follows; the directory to search is
            // out without it, except that the root keeps its slash.
            std::string dir = out.empty() ? "" : (out == "/" ? "/" : out.substr(0, out.size() - 1));
            std::string found;
            if (!lost && part != "." && part != ".." && find_entry(dir, part, found))
                part = found;
            else if (part != "." && part != "..")
                lost = true;
            out += part;
            if (slash != std::string::npos) out += '/';
        } else if (slash != std::string::npos && !out.empty() && out.back() != '/') {
            out += '/';
        }
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    return out;
}

bool dos_is_83(const std::string& name) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (char c : base + ext) {
        uint8_t u = uint8_t(c);
        // The dot test is for a second dot: "A.B.C" has the extension "B.C", three characters
        // long, and passes the length checks above. Bytes from 0x7F up are refused, so names with
        // accented letters do not appear in a search. Lower case is allowed.
        if (u <= 0x20 || u >= 0x7F || std::strchr(FORBIDDEN_83, c) || c == '.') return false;
    }
    return true;
}

// Compares the two padded forms position by position. A question mark also matches the padding, so
// "A?.TXT" finds "A.TXT". Give it a name that passed dos_is_83, since a longer one would be cut
// before the comparison.
bool dos_wild_match(const std::string& pattern, const std::string& name) {
    std::string p = fcb_form(pattern), n = fcb_form(name);
    for (size_t i = 0; i < 11; ++i)
        if (p[i] != '?' && p[i] != n[i]) return false;
    return true;
}

int dos_create(const char* name) { return open_resolved(name, O_RDWR | O_CREAT | O_TRUNC); }
// An existing file makes the host answer EEXIST, which fail turns into access denied. As the name
// is resolved first, one that differs only in case counts as existing.
int dos_create_new(const char* name) { return open_resolved(name, O_RDWR | O_CREAT | O_EXCL); }

int dos_open(const char* name, int mode) {
    static const int flags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    // Only the two low bits choose the access; the higher ones are ignored. The value 3 names no
    // access mode and would index past the table.
    if ((mode & 3) == 3) return -DOSERR_INVALID_ACCESS;
    return open_resolved(name, flags[mode & 3]);
}

int dos_read(int handle, void* buf, int count) {
    int fd = host_fd(handle);
    if (fd < 0) return -DOSERR_INVALID_HANDLE;
    if (count < 0) return -DOSERR_INVALID_FUNCTION;
    ssize_t n;
    // A signal that interrupts the read before any data came is no error to the program, so the
    // read is started again. The result may be less than count, and 0 at the end of the file.
    while ((n = sys().read(fd, buf, size_t(count))) < 0 && errno == EINTR) {
    }
    return n < 0 ? fail(errno, nullptr) : int(n);
}

int dos_write(int handle, const void* buf, int count) {
    int fd = host_fd(handle);
    if (fd < 0) return -DOSERR_INVALID_HANDLE;
    if (count < 0) return -DOSERR_INVALID_FUNCTION;
    if (count == 0) {  // DOS: a write of no bytes sets the file's end at the position
        off_t at = sys().lseek(fd, 0, SEEK_CUR);
        if (at < 0 || sys().ftruncate(fd, at) != 0) return fail(errno, nullptr, true);
        return 0;
    }
    const char* p = static_cast<const char*>(buf);
    int done = 0;
    // The host may take only part of the data at a time. If 4096 of 5000 bytes fit, the first pass
    // writes them, the second meets ENOSPC, and the caller gets 4096 without any critical error.
    while (done < count) {
        ssize_t n = sys().write(fd, p + done, size_t(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSPC || errno == EDQUOT) return done;  // disk full: a short count
            return fail(errno, nullptr, true);
        }
        if (n == 0) return done;
        done += int(n);
    }
    return done;
}

long dos_seek(int handle, long offset, int origin) {
    int fd = host_fd(handle);
    if (fd < 0) return -DOSERR_INVALID_HANDLE;
    static const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) return -DOSERR_INVALID_FUNCTION;
    off_t at = sys().lseek(fd, off_t(offset), whence[origin]);
    return at < 0 ? fail(errno, nullptr) : long(at);
}

int dos_close(int handle) {
    int fd;
    {
        std::lock_guard<std::mutex> guard(lock);
        init_handles();
        if (handle < FIRST_HANDLE || handle >= MAX_HANDLES || fds[handle] < 0)
            return -DOSERR_INVALID_HANDLE;
        fd = fds[handle];
        // The slot is freed under the lock, before the host's close, so two threads closing the
        // same handle cannot both close the descriptor. The handle is gone even when that close
        // reports an error.
        fds[handle] = -1;
    }
    return sys().close(fd) == 0 ? 0 : fail(errno, nullptr, true);
}

int dos_delete(const char* name) {
    std::string path = dos_resolve(name);
    struct stat st;
    // A name that stat cannot find goes on to unlink, whose errno then decides the error returned.
    if (sys().stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return -DOSERR_ACCESS_DENIED;
    return sys().unlink(path.c_str()) == 0 ? 0 : fail(errno, name, true);
}

int dos_rename(const char* from, const char* to) {
    std::string src = dos_resolve(from);
    struct stat st;
    if (sys().stat(src.c_str(), &st) != 0) return fail(errno, from);
    std::string dst = dos_resolve(to);
    struct stat dst_st;
    if (sys().stat(dst.c_str(), &dst_st) == 0) {
        // A rename does not overwrite another file; dos_replace is the call that does. Inode and
        // device together tell whether both names lead to one file.
        if (dst_st.st_ino != st.st_ino || dst_st.st_dev != st.st_dev) return -DOSERR_ACCESS_DENIED;
        // The same file under another case: take the case the program gives.
        std::string dir, file, dir2, file2;
        // For "readme.txt" to "README.TXT" the resolved target is "readme.txt" again, and renaming
        // to that would change nothing. So the file part comes from the name as given, while the
        // directory keeps its resolved spelling.
        split(dst, dir, file);
        split(normalise(to), dir2, file2);
        dst = (dir.empty() ? "" : dir + "/") + file2;
    }
    return sys().rename(src.c_str(), dst.c_str()) == 0 ? 0 : fail(errno, to, true);
}

int dos_replace(const char* from, const char* to) {
    std::string src = dos_resolve(from);
    std::string dst = dos_resolve(to);
    struct stat st;
    if (sys().stat(src.c_str(), &st) != 0) return fail(errno, from);
    if (sys().stat(dst.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return -DOSERR_ACCESS_DENIED;
    return sys().rename(src.c_str(), dst.c_str()) == 0 ? 0 : fail(errno, to, true);
}

int dos_findfirst(const char* pattern, DosFind* f) {
    std::string dir, pat;
    // The pattern is split off before the directory is resolved, so the wildcards are not looked
    // up as a file name. "DOCS\*.TXT" gives the directory "DOCS" and the pattern "*.TXT".
    split(normalise(pattern), dir, pat);
    if (!dir.empty()) dir = dos_resolve(dir);
    f->matches.clear();
    f->next = 0;
    f->dir = dir;
    DIR* d = sys().opendir(dir.empty() ? "." : dir.c_str());
    if (!d) {
        int r = fail(errno, pattern);
        return r == -DOSERR_FILE_NOT_FOUND ? -DOSERR_PATH_NOT_FOUND : r;
    }
    while (struct dirent* e = sys().readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;  // dot files are hidden
        if (!dos_is_83(name) || !dos_wild_match(pat, name)) continue;
        f->matches.push_back(name);
    }
    sys().closedir(d);
    // All names are collected and sorted at once, so the order does not depend on the host's, and
    // a program may delete or create files between two finds without upsetting the search.
    std::sort(f->matches.begin(), f->matches.end(),
              [](const std::string& a, const std::string& b) { return upper(a) < upper(b); });
    return fill_find(f);
}

int dos_findnext(DosFind* f) { return fill_find(f); }

// True for regular files only; dos_name_taken also answers true for a directory or a device.
bool dos_exists(const char* name) {
    struct stat st;
    return sys().stat(dos_resolve(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool dos_name_taken(const char* name) {
    struct stat st;
    return sys().stat(dos_resolve(name).c_str(), &st) == 0;
}

int64_t dos_free_disk(int drive) {
    if (drive != 0 && drive != 3) return -1;  // the current directory is drive C:
    struct statvfs st;
    if (sys().statvfs(".", &st) != 0) return -1;
    // Counts the blocks open to ordinary users, without those the file system reserves. Failures
    // in both free-space calls are a plain -1, not a DOS error code.
    return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

int dos_get_attributes(const char* name) {
    struct stat st;
    if (sys().stat(dos_resolve(name).c_str(), &st) != 0) return fail(errno, name);
    if (!S_ISREG(st.st_mode)) return -DOSERR_ACCESS_DENIED;
    // Read-only reflects the owner's write bit, the same rule as in fill_find, and not whether
    // this process could write the file.
    return DOS_ATTR_ARCHIVE | ((st.st_mode & S_IWUSR) ? 0 : DOS_ATTR_READONLY);
}

int64_t dos_free_disk_path(const char* name) {
    std::string dir, file;
    // Only the directory is measured, so the file itself need not exist yet.
    split(dos_resolve(name), dir, file);
    struct statvfs st;
    if (sys().statvfs(dir.empty() ? "." : dir.c_str(), &st) != 0) return -1;
    return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

namespace {
std::atomic<int64_t> memory_limit{-1};  // cap on dos_free_memory in bytes, -1 = none
}

void dos_set_memory_limit(int64_t bytes) { memory_limit = bytes; }

int64_t dos_free_memory() {
    // A limit of 0 is a real one and reports no memory; any negative value turns the limit off.
    // While set, it is returned as it stands and the host is not asked.
    if (int64_t cap = memory_limit.load(); cap >= 0) return cap;
    int fd = sys().open("/proc/meminfo", O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return 0;
    char buf[4096];
    ssize_t n = sys().read(fd, buf, sizeof buf - 1);
    sys().close(fd);
    if (n <= 0) return 0;
    buf[n] = 0;
    // The fallback serves kernels that do not list MemAvailable. The figure is in kilobytes:
    // 8000000 there returns 8192000000 bytes.
    const char* at = std::strstr(buf, "MemAvailable:");
    if (!at) at = std::strstr(buf, "MemFree:");
    if (!at) return 0;
    long long kb = 0;
    std::sscanf(std::strchr(at, ':') + 1, "%lld", &kb);
    return int64_t(kb) * 1024;
}
