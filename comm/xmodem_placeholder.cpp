// Stand-in for the XMODEM and YMODEM sender until the protocol arrives: sends nothing.
#include "comm/comm.h"

int16_t xmodem_start(ComPort*) { return 0; }
