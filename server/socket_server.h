// The one-byte socket server: a client sends one command byte (SETLOCKPOSITION adds four
// bytes of coordinates) and gets exactly one reply byte. The main frame starts and stops it
// together with the event server and hands it its sockets' events (frame/myframe_server.cpp).
// Clients never hold up the GUI thread: their bytes are collected as they come, a command left
// half sent is dropped after a short while, and the number of clients is bounded.
#pragma once

#include <cstddef>

class wxEvtHandler;
class wxSocketBase;
class wxSocketEvent;
class wxSocketServer;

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

// The listener on the instance's port; its connection events go to `handler` under
// `listenerId`. Null, after a debug-log line, when the port cannot be listened on.
wxSocketServer *Listen(int instanceNumber, wxEvtHandler &handler, int listenerId);
// The connection a listener event announces, or null (not a connection, no listener, the
// accept failed, or too many clients; the refused socket is let go of).
wxSocketBase *TakeConnection(wxSocketEvent &evt, wxSocketServer *listener);
// Adds an accepted connection as a client whose events go to `handler` under `clientId`.
void AddClient(wxSocketBase *sock, wxEvtHandler &handler, int clientId);
// Serves a client socket's output and lost events; true when the event is input, which
// HandleCommand then reads.
bool ClientEvent(wxSocketEvent &evt, const wxSocketServer *listener);
// Reads the client's waiting bytes and runs their commands, writing one reply byte each.
void HandleCommand(wxSocketBase *sock);
// Lets go of every client (a client whose command is still running, once it returns).
void StopClients();

} // namespace socketserver

// Dither sizes (pixels) by command index 1..5; any other index gives 1.0.
double GetDitherAmount(int ditherType);
