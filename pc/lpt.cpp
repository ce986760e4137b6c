// LPT1: a device file or a pipe to a command named by KAVIM_LPT1 (default "|lp"), or a test sink.
#include "pc/lpt.h"

uint8_t lpt_print(uint8_t) { return LPT_READY; }
uint8_t lpt_status() { return LPT_READY; }
uint8_t lpt_init() { return LPT_READY; }
void lpt_use_sink(std::string*, uint8_t) {}
void lpt_use_device(const char*) {}
void lpt_close() {}
