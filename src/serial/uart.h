// The door's own interrupt-driven UART driver: port selection, open and
// close, the interrupt handler with its receive and transmit halves, the
// ring-buffer reads and writes, and the CTS watch.
#pragma once

#include <cstdint>
#include <string_view>

// UART register offsets from uart_base.
inline constexpr uint16_t uart_data = 0;      // receive buffer / transmit holding
inline constexpr uint16_t uart_ier = 1;       // interrupt enable
inline constexpr uint16_t uart_iir = 2;       // interrupt identification / FIFO control
inline constexpr uint16_t uart_lcr = 3;       // line control
inline constexpr uint16_t uart_mcr = 4;       // modem control
inline constexpr uint16_t uart_lsr = 5;       // line status
inline constexpr uint16_t uart_msr = 6;       // modem status
inline constexpr uint16_t pic_command = 0x20;
inline constexpr uint16_t pic_mask = 0x21;

void select_port();
void uart_open();
void uart_close();
void uart_isr();
void uart_transmit();
void uart_receive();
void uart_kick();
bool uart_available();
uint8_t uart_read();
void uart_write(std::string_view text);
void uart_wait_sent();
void check_cts();
void clear_flow_marker();
// DTR and RTS raised through the UART's modem control register.
void uart_dtr_high();
void uart_dtr_low();
