// The UART's connector: plugs the machine's host device for a port base into its UART when the
// port is opened and unplugs it at release. On the PC the cable was simply there; here a device
// that is missing, busy or forbidden is found at open and reported to the user.
#include <cstdio>

#include "comm_internal.h"
#include "pc/uart8250.h"

namespace comm_detail {

bool connect_line(uint16_t base, char* message, size_t size) {
    message[0] = '\0';
    int rc = uart_connect(base, message, size);
    if (rc == UART_OK) return true;
    if (message[0] == '\0') {
        if (rc == UART_NO_PORT)
            std::snprintf(message, size, "There is no serial port at %Xh on this machine.", base);
        else
            std::snprintf(message, size, "The serial device of the port at %Xh cannot be opened.",
                          base);
    }
    return false;
}

void disconnect_line(uint16_t base) { uart_disconnect(base); }

}  // namespace comm_detail
