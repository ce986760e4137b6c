// stub
#include "pc/dos.h"
void dos_set_critical_handler(CriticalErrorHandler) {}
void dos_set_break_handler(void (*)()) {}
void dos_raise_break() {}
int dos_create(const char*) { return -5; }
int dos_create_new(const char*) { return -5; }
int dos_open(const char*, int) { return -2; }
int dos_read(int, void*, int) { return -6; }
int dos_write(int, const void*, int) { return -6; }
long dos_seek(int, long, int) { return -6; }
int dos_close(int) { return -6; }
int dos_delete(const char*) { return -2; }
int dos_rename(const char*, const char*) { return -2; }
int dos_findfirst(const char*, DosFind*) { return -18; }
int dos_findnext(DosFind*) { return -18; }
bool dos_exists(const char*) { return false; }
int64_t dos_free_disk(int) { return 0; }
int64_t dos_free_memory() { return 0; }
std::string dos_resolve(const std::string& n) { return n; }
bool dos_is_83(const std::string&) { return false; }
bool dos_wild_match(const std::string&, const std::string&) { return false; }
