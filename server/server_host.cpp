// The servers' host in force, and the names of the states clients see. The program's own
// host is the main frame's answer (frame/links_server.cpp).
#include "server/server_host.h"

namespace {

ServerHost *s_host = nullptr;

} // namespace

ServerHost &Host()
{
    return s_host ? *s_host : ProgramServerHost();
}

ServerHost *SetServerHost(ServerHost *host)
{
    ServerHost *previous = s_host;
    s_host = host;
    return previous;
}

const char *ExposedStateName(int state)
{
    switch (state)
    {
    case ServerHost::EXPOSED_STATE_NONE: return "Stopped";
    case ServerHost::EXPOSED_STATE_SELECTED: return "Selected";
    case ServerHost::EXPOSED_STATE_CALIBRATING: return "Calibrating";
    case ServerHost::EXPOSED_STATE_GUIDING_LOCKED: return "Guiding";
    case ServerHost::EXPOSED_STATE_GUIDING_LOST: return "LostLock";
    case ServerHost::EXPOSED_STATE_PAUSED: return "Paused";
    case ServerHost::EXPOSED_STATE_LOOPING: return "Looping";
    default: return "Unknown";
    }
}
