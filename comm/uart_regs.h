// Register map of the 8250/16450 UART and the 8259 interrupt controller as the comm library
// programs them: I/O offsets and the bits it uses. Private to comm/ (the PC stand-in's device
// models carry their own copy of the same hardware facts).
#pragma once
#include <cstdint>

// UART registers as offsets from base.
constexpr uint16_t UART_RBR = 0;  // receive buffer (read) / transmit holding (write); DLL with DLAB
constexpr uint16_t UART_THR = 0;
constexpr uint16_t UART_DLL = 0;  // divisor latch low byte while LCR_DLAB is set
constexpr uint16_t UART_IER = 1;  // interrupt enable; DLM (divisor high byte) while LCR_DLAB is set
constexpr uint16_t UART_DLM = 1;
constexpr uint16_t UART_IIR = 2;  // interrupt identification (read only)
constexpr uint16_t UART_LCR = 3;  // line control
constexpr uint16_t UART_MCR = 4;  // modem control
constexpr uint16_t UART_LSR = 5;  // line status
constexpr uint16_t UART_MSR = 6;  // modem status

// IER bits.
constexpr uint8_t IER_RDA = 0x01;   // received data available
constexpr uint8_t IER_THRE = 0x02;  // transmit holding register empty
constexpr uint8_t IER_RLS = 0x04;   // receiver line status
constexpr uint8_t IER_MS = 0x08;    // modem status

// IIR: bit 0 set means nothing pending; bits 1-2 the highest pending cause.
constexpr uint8_t IIR_NONE = 0x01;
constexpr uint8_t IIR_ID_MASK = 0x06;
constexpr uint8_t IIR_MS = 0x00;    // modem status changed
constexpr uint8_t IIR_THRE = 0x02;  // transmitter empty
constexpr uint8_t IIR_RDA = 0x04;   // received data
constexpr uint8_t IIR_RLS = 0x06;   // line status (error or break)

// LCR bits.
constexpr uint8_t LCR_WLS_MASK = 0x03;     // word length code: data bits - 5
constexpr uint8_t LCR_STB = 0x04;          // two stop bits (1.5 with five data bits)
constexpr uint8_t LCR_PARITY_MASK = 0x38;  // parity enable, even, stick
constexpr uint8_t LCR_PARITY_SHIFT = 3;
constexpr uint8_t LCR_BREAK = 0x40;  // hold the line in the spacing state
constexpr uint8_t LCR_DLAB = 0x80;   // divisor latch access

// MCR bits.
constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;
constexpr uint8_t MCR_OUT1 = 0x04;
constexpr uint8_t MCR_OUT2 = 0x08;  // gates the UART's interrupt line onto the bus
constexpr uint8_t MCR_LOOP = 0x10;  // loop-back

// LSR bits.
constexpr uint8_t LSR_DR = 0x01;    // data ready
constexpr uint8_t LSR_OE = 0x02;    // overrun error
constexpr uint8_t LSR_PE = 0x04;    // parity error
constexpr uint8_t LSR_FE = 0x08;    // framing error
constexpr uint8_t LSR_BI = 0x10;    // break
constexpr uint8_t LSR_THRE = 0x20;  // transmit holding register empty
constexpr uint8_t LSR_TEMT = 0x40;  // transmitter (shift register too) empty

// MSR bits.
constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t MSR_RI = 0x40;
constexpr uint8_t MSR_DCD = 0x80;

// 8259 interrupt controller (master).
constexpr uint16_t PIC_COMMAND = 0x20;  // command register
constexpr uint16_t PIC_MASK = 0x21;     // interrupt mask register, bit n masks IRQ n
constexpr uint8_t PIC_EOI = 0x20;       // non-specific end of interrupt

constexpr uint32_t UART_CLOCK = 1843200;  // UART crystal; divisor = clock / (16 x rate)
