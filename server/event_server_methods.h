// The event server's method table: one handler per JSON-RPC method. A handler appends exactly
// one member to the reply, "result" or "error"; the dispatcher adds the "id".
#pragma once

#include <cstddef>

#include "server/json_parser.h"
#include "server/json_writer.h"

struct EventServerMethod
{
    const char *name;
    void (*handler)(JsonObjectBuilder &response, const JsonNode *params);
};

constexpr size_t EventServerMethodCount = 27;
extern const EventServerMethod EventServerMethodTable[EventServerMethodCount];
