// The one-byte socket server: a client sends one command byte (SETLOCKPOSITION adds four
// bytes of coordinates) and gets exactly one reply byte. Its operations are members of the
// main frame (server/socket_server.cpp), which starts and stops it together with the event
// server. Clients never hold up the GUI thread: their bytes are collected as they come, a
// command left half sent is dropped after a short while, and the number of clients is bounded.
#pragma once

#include <cstddef>

namespace socketserver {

constexpr size_t MaxClients = 32;
// A SETLOCKPOSITION whose coordinates have not all come within this time is dropped.
constexpr int PartialCommandTimeoutMs = 2000;
// Command bytes taken per input notification; the rest wait for the next one.
constexpr size_t ReadBudget = 256;
// Reply bytes a client may leave unread before it is dropped.
constexpr size_t MaxQueuedOutput = 4096;

// The number of connected clients.
size_t ClientCount();

} // namespace socketserver

// Dither sizes (pixels) by command index 1..5; any other index gives 1.0.
double GetDitherAmount(int ditherType);
