// stub
#include "pc/presenter.h"
int presenter_open(int, int, const char*) { return -1; }
bool presenter_is_open() { return false; }
void presenter_close() {}
void presenter_draw(const VideoView&, bool) {}
void presenter_resize(int, int) {}
bool presenter_has_colour() { return true; }
int presenter_colours() { return 0; }
void presenter_bell() {}
int presenter_read_byte() { return -1; }
void presenter_suspend() {}
void presenter_resume() {}
const char* presenter_restore_bytes() { return ""; }
PresenterStats presenter_stats() { return {}; }
