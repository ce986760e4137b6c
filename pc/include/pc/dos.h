// DOS file services of the stand-in: handles, find first/next, free disk space and memory, the
// critical-error and console-break hooks. DOS names are case-insensitive: every name given here
// is resolved against its directory ignoring case (an existing "prog.s" is what "PROG.S" opens);
// a new file gets the case the program gives it. Both '/' and '\' separate directories; a drive
// letter ("C:") names the current directory, the only drive there is.
//
// How this works: results follow the DOS calls: a handle or count >= 0 for success, or the
// negative DOS error code (DOSERR_*). Every host call goes through host/syscalls.h. A failure the
// DOS of a PC would have raised as a critical error (device not ready, write protect, disk
// full at write, I/O error) first calls the installed critical-error handler; whatever it
// answers, the failure comes back to the caller and nothing is shown: no abort/retry prompt.
// Directory searches list only ordinary files whose names fit 8.3; dot files count as hidden.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// DOS error codes (returned negated).
constexpr int DOSERR_INVALID_FUNCTION = 1;  // bad argument (seek before the start ...)
constexpr int DOSERR_FILE_NOT_FOUND = 2;    // no such file
constexpr int DOSERR_PATH_NOT_FOUND = 3;    // a directory of the path is missing
constexpr int DOSERR_TOO_MANY_OPEN = 4;     // no handle left
constexpr int DOSERR_ACCESS_DENIED = 5;     // permission, read-only, target exists, is a directory
constexpr int DOSERR_INVALID_HANDLE = 6;    // handle not open
constexpr int DOSERR_INVALID_ACCESS = 12;   // bad open mode
constexpr int DOSERR_INVALID_DRIVE = 15;    // drive letter not known
constexpr int DOSERR_NOT_SAME_DEVICE = 17;  // rename across file systems
constexpr int DOSERR_NO_MORE_FILES = 18;    // find first/next found nothing (more)
constexpr int DOSERR_WRITE_PROTECT = 19;    // read-only file system (critical)
constexpr int DOSERR_NOT_READY = 21;        // device not ready (critical)
constexpr int DOSERR_WRITE_FAULT = 29;      // I/O error on write (critical)
constexpr int DOSERR_READ_FAULT = 30;       // I/O error on read (critical)
constexpr int DOSERR_DISK_FULL = 39;        // no space left (critical on write)

// Open modes (low bits of AL of DOS function 3Dh).
constexpr int DOS_READ = 0;       // read only
constexpr int DOS_WRITE = 1;      // write only
constexpr int DOS_READWRITE = 2;  // read and write

// Seek origins (AL of DOS function 42h).
constexpr int DOS_SEEK_SET = 0;  // from the start
constexpr int DOS_SEEK_CUR = 1;  // from the current position
constexpr int DOS_SEEK_END = 2;  // from the end

// File attributes as find first/next report them.
constexpr uint8_t DOS_ATTR_READONLY = 0x01;  // not writable by us
constexpr uint8_t DOS_ATTR_HIDDEN = 0x02;    // dot file (never listed)
constexpr uint8_t DOS_ATTR_ARCHIVE = 0x20;   // ordinary file

struct DosFind {
    char name[13];   // found name as stored on disk, "NAME.EXT" at most 12 chars + NUL
    uint32_t size;   // file size in bytes (clamped to 4 GB - 1)
    uint16_t time;   // DOS packed time: hours<<11 | minutes<<5 | seconds/2
    uint16_t date;   // DOS packed date: (year-1980)<<9 | month<<5 | day
    uint8_t attrib;  // DOS_ATTR_*
    // search state (private)
    std::vector<std::string> matches;  // names still to report, in order
    size_t next = 0;                   // index of the next match
    std::string dir;                   // directory searched ("" = current)
};

// Critical-error handler: gets the DOS error code and the name involved; its answer (0 ignore,
// 1 retry, 2 abort, 3 fail) is recorded but the call fails back to the caller in every case.
using CriticalErrorHandler = int (*)(int doserr, const char* name);
void dos_set_critical_handler(CriticalErrorHandler handler);
// Console-break handler (Ctrl-Break, and Ctrl-C standing in for it): called when the key comes
// in; the program is never ended by it. nullptr: no handler.
void dos_set_break_handler(void (*handler)());
void dos_raise_break();  // the machine calls this on Ctrl-C / Ctrl-Break

int dos_create(const char* name);                // create or truncate; handle, or -error
int dos_create_new(const char* name);            // create; -DOSERR_ACCESS_DENIED if it exists
int dos_open(const char* name, int mode);        // existing file; handle, or -error
int dos_read(int handle, void* buf, int count);  // bytes read (0 at end), or -error
int dos_write(int handle, const void* buf, int count);  // bytes written (< count: disk full), or
    //   -error; count 0 truncates at the position
long dos_seek(int handle, long offset, int origin);  // new position, or -error
int dos_close(int handle);                           // 0, or -error
int dos_delete(const char* name);                    // 0, or -error
int dos_rename(const char* from, const char* to);    // 0, or -error (-5 when `to` exists)
int dos_replace(const char* from, const char* to);   // rename that puts `from` in the place of an
                                                     //   existing `to` in one step; 0, or -error
int dos_findfirst(const char* pattern, DosFind* f);  // 0 and the first match, or -18
int dos_findnext(DosFind* f);                        // 0 and the next match, or -18
bool dos_exists(const char* name);                   // an ordinary file of that name exists
bool dos_name_taken(const char* name);               // anything of that name exists (a file, a
                                                     //   folder, a device)
int dos_get_attributes(const char* name);      // DOS_ATTR_* of an ordinary file (read-only when
                                               //   its owner may not write it), or -error
int64_t dos_free_disk(int drive);              // free bytes for drive (0 = current, 1 = A ...);
                                               //   -1 for an unknown drive (only 0 and 3 = C)
int64_t dos_free_disk_path(const char* name);  // free bytes of the file system that holds
                                               //   name (or its directory, for a new file); -1
int64_t dos_free_memory();                     // bytes of memory available to the program:
    //   the host's MemAvailable, or the limit below when set
void dos_set_memory_limit(
    int64_t bytes);  // fixed budget for dos_free_memory (tests: small); -1 = none
// Host path of name after case-insensitive resolution of every component; a missing final
// component keeps the given case (for creating). Never fails; directories that do not exist stay
// as given.
std::string dos_resolve(const std::string& name);
// True when name (no directory) fits 8.3: 1-8 characters, optional '.' and 1-3, no second '.',
// no blank or DOS-forbidden character.
bool dos_is_83(const std::string& name);
// DOS wildcard match of an 8.3 name against a pattern ('*' and '?', case-insensitive, "*.*"
// matches names without extension, "*" matches only names without an extension as on DOS).
bool dos_wild_match(const std::string& pattern, const std::string& name);
