/*
 * Runs the event server inside the test process against a recording host and talks to it over a
 * loopback socket. A request sent by the client reaches the server, which calls the host's
 * overrides; most of those that act append a text entry to one call list and then change plain
 * fields that tests also set and read directly. The client's reads go through PumpUntil, so the
 * event loop keeps turning while a test waits for an answer. The fixture ties these together: the
 * host goes in before the server starts and comes out only after it has stopped.
 */
#include "server/server_test_support.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <wx/app.h>

#include "core/numfmt.h"
#include "core/paths.h"
#include "frame/frame_test_support.h"
#include "server/event_server.h"
#include "server/server_ports.h"

namespace qortest {

// Only the descriptive info is filled in. Both mounts keep present = false, so a test that needs a
// mount has to switch it on itself.
FakeHost::FakeHost()
{
    mounts[PRIMARY_MOUNT].info.name = "On-camera";
    mounts[SECONDARY_MOUNT].info.name = "AO Simulator";
    mounts[SECONDARY_MOUNT].info.isStepGuider = true;
    mounts[SECONDARY_MOUNT].info.aoMaxPos = {45, 40};
}

bool FakeHost::Called(const std::string &call) const
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

std::vector<int> FakeHost::ExposureDurationValues()
{
    return {-1,   10,   20,   50,   100,  200,  500,  1000, 1500, 2000,  2500,
            3000, 3500, 4000, 4500, 5000, 6000, 7000, 8000, 9000, 10000, 15000};
}

// Here true means success, the reverse of StartLooping and the other start methods. The value must
// match a list entry exactly: 1500 is taken, 1600 is refused and leaves exposureMs alone, and -1
// passes because it heads the list. A refused call is recorded too.
bool FakeHost::SetExposureDuration(int ms)
{
    calls.push_back("SetExposureDuration(" + std::to_string(ms) + ")");
    std::vector<int> values = ExposureDurationValues();
    if (std::find(values.begin(), values.end(), ms) == values.end())
        return false;
    exposureMs = ms;
    return true;
}

bool FakeHost::StartLooping()
{
    // The call is logged before the failure switch is looked at, so tests can tell "asked and
    // failed" from "never asked". True reports failure.
    calls.push_back("StartLooping");
    if (startLoopingFails)
        return true;
    captureActive = true;
    return false;
}

bool FakeHost::StartGuiding()
{
    calls.push_back("StartGuiding");
    if (startGuidingFails)
        return true;
    // The state goes to calibrating even when the mount is marked calibrated, and nothing here
    // moves it on. A test sets STATE_GUIDING itself when calibration should be over.
    guiderState = STATE_CALIBRATING_PRIMARY;
    captureActive = true;
    return false;
}

bool FakeHost::Dither(double amount, bool raOnly)
{
    calls.push_back(qor::StrFormat("Dither(%.2f,%d)", amount, raOnly ? 1 : 0));
    return ditherFails;
}

bool FakeHost::FlipRACal()
{
    calls.push_back("FlipRACal");
    return flipFails;
}

bool FakeHost::StartCapturing()
{
    calls.push_back("StartCapturing");
    if (startCapturingFails)
        return true;
    captureActive = true;
    return false;
}

void FakeHost::StopCapturing()
{
    calls.push_back("StopCapturing");
    captureActive = false;
}

void FakeHost::SetPaused(PauseKind kind)
{
    calls.push_back("SetPaused(" + std::to_string(kind) + ")");
    pause = kind;
}

void FakeHost::SetStatusText(const wxString &text, int field)
{
    calls.push_back("SetStatusText(" + text.utf8_string() + "," + std::to_string(field) + ")");
}

// The checks run in order of precedence: the override, then pause, then capture, then the guider
// state. A paused host with capture off therefore reports paused, not none.
ServerHost::ExposedStateValue FakeHost::ExposedState()
{
    if (exposedOverride >= 0)
        return static_cast<ExposedStateValue>(exposedOverride);
    if (pause != PAUSE_NONE)
        return EXPOSED_STATE_PAUSED;
    if (!captureActive)
        return EXPOSED_STATE_NONE;
    switch (guiderState)
    {
    case STATE_SELECTED:
    case STATE_CALIBRATED: return EXPOSED_STATE_SELECTED;
    case STATE_CALIBRATING_PRIMARY:
    case STATE_CALIBRATING_SECONDARY: return EXPOSED_STATE_CALIBRATING;
    case STATE_GUIDING: return locked ? EXPOSED_STATE_GUIDING_LOCKED : EXPOSED_STATE_GUIDING_LOST;
    // States without a case of their own depend on the star: with a valid position they count as
    // selected, otherwise as plain looping.
    default: return star.IsValid() ? EXPOSED_STATE_SELECTED : EXPOSED_STATE_LOOPING;
    }
}

// Shares the pause field with SetPaused but hands back the earlier value, so the caller can
// restore it. The recorded text tells the two apart.
ServerHost::PauseKind FakeHost::SetGuiderPaused(PauseKind kind)
{
    calls.push_back("SetGuiderPaused(" + std::to_string(kind) + ")");
    PauseKind previous = pause;
    pause = kind;
    return previous;
}

// The lock position survives either kind of reset; only a full one also drops the star.
void FakeHost::ResetGuider(bool fullReset)
{
    calls.push_back(fullReset ? "ResetGuider(full)" : "ResetGuider");
    guiderState = STATE_UNINITIALIZED;
    if (fullReset)
        star.Invalidate();
}

bool FakeHost::AutoSelect()
{
    calls.push_back("AutoSelect");
    if (autoSelectFails)
        return true;
    // A successful selection always lands on the same spot, with the lock on the star, so expected
    // positions can be written as constants. A failed one leaves star, lock and state as they
    // were.
    star = Point(100.0, 120.0);
    lock = star;
    guiderState = STATE_SELECTED;
    return false;
}

bool FakeHost::SetLockPosition(const Point &position)
{
    calls.push_back(qor::StrFormat("SetLockPosition(%.2f,%.2f)", position.X, position.Y));
    if (setLockFails)
        return true;
    lock = position;
    return false;
}

bool FakeHost::SetLockPositionToStarAt(const Point &position)
{
    calls.push_back(qor::StrFormat("SetLockPositionToStarAt(%.2f,%.2f)", position.X, position.Y));
    if (setLockFails)
        return true;
    lock = position;
    return false;
}

void FakeHost::SetStickyLockPosition(bool value)
{
    calls.push_back(value ? "SetSticky(1)" : "SetSticky(0)");
    sticky = value;
}

void FakeHost::EnableLockPosShift(bool enable)
{
    calls.push_back(enable ? "EnableLockPosShift(1)" : "EnableLockPosShift(0)");
    shift.enabled = enable;
}

void FakeHost::SetLockPosShiftRate(const Point &rate, int units, bool mountCoords)
{
    // An invalid rate is recorded as "none" instead of printing coordinates that carry no meaning.
    calls.push_back(rate.IsValid() ? qor::StrFormat("SetLockPosShiftRate(%.2f,%.2f,%d,%d)", rate.X, rate.Y, units,
                                                    mountCoords ? 1 : 0)
                                   : qor::StrFormat("SetLockPosShiftRate(none,%d,%d)", units, mountCoords ? 1 : 0));
    shift.rate = rate;
    shift.units = units;
    shift.mountCoords = mountCoords;
}

bool FakeHost::SaveCurrentImage(const wxString &fileName)
{
    calls.push_back("SaveCurrentImage");
    if (saveFails)
        return true;
    // Just the opening text of a FITS header is written, enough for a test to find a file with
    // content. A path that can't be opened reports failure like saveFails does.
    FILE *f = fopen(fileName.utf8_str(), "w");
    if (!f)
        return true;
    fputs("SIMPLE  =                    T", f);
    fclose(f);
    return false;
}

void FakeHost::ClearCalibration(MountSlot slot)
{
    calls.push_back(slot == PRIMARY_MOUNT ? "ClearCalibration(primary)" : "ClearCalibration(secondary)");
    mounts[slot].calibrated = false;
}

bool FakeHost::ConnectAll(wxString &error)
{
    calls.push_back("ConnectAll");
    // The caller's error text is overwritten on success as well; gearFails alone decides the
    // result. DisconnectAll and SetProfile follow the same pattern, and none of them changes the
    // connected flags.
    error = gearError;
    return gearFails;
}

bool FakeHost::DisconnectAll(wxString &error)
{
    calls.push_back("DisconnectAll");
    error = gearError;
    return gearFails;
}

bool FakeHost::SetProfile(int profileId, wxString &error)
{
    calls.push_back("SetProfile(" + std::to_string(profileId) + ")");
    error = gearError;
    return gearFails;
}

// ---------------------------------------------------------------------------------------------

TestClient::~TestClient()
{
    Close();
}

bool TestClient::Connect(unsigned port)
{
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes a loopback handshake from the listen queue, so this blocking call
    // returns without the event loop having to accept first.
    return connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
}

void TestClient::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    // Resetting the descriptor lets the destructor run after an explicit Close without closing the
    // number twice.
    m_fd = -1;
}

bool TestClient::Send(const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole test process. A send may take only part of the data, hence
        // the loop.
        ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool TestClient::Fill()
{
    char buf[65536];
    bool any = false;
    for (;;)
    {
        // The read must not block, because the server that would supply the data runs on the event
        // loop this process is pumping.
        ssize_t n = recv(m_fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n > 0)
        {
            m_buffer.append(buf, static_cast<size_t>(n));
            any = true;
            continue;
        }
        // Zero means the peer closed its side. A negative result, usually just "nothing there
        // yet", ends the drain without setting m_eof.
        if (n == 0)
            m_eof = true;
        return any;
    }
}

bool TestClient::ReadLine(std::string &line, int timeoutMs)
{
    bool found = PumpUntil(
        [&] {
            Fill();
            return m_buffer.find('\n') != std::string::npos;
        },
        timeoutMs);
    if (!found)
        return false;
    // Whatever follows the line feed stays buffered for the next read: from "a\r\nb" the caller
    // gets "a" and "b" waits for its ending.
    size_t nl = m_buffer.find('\n');
    line = m_buffer.substr(0, nl);
    m_buffer.erase(0, nl + 1);
    // The framing flag is sticky: one badly ended line clears it for the rest of the connection.
    // Once the final carriage return is removed, another one in the line is a stray and clears it
    // too.
    if (line.empty() || line.back() != '\r')
        m_framingOk = false;
    else
        line.pop_back();
    if (line.find('\r') != std::string::npos)
        m_framingOk = false;
    return true;
}

std::string TestClient::WaitFor(const std::string &text, int timeoutMs)
{
    // One deadline covers all the lines, so a steady flow of unrelated events can't stretch the
    // wait. Lines that don't match are consumed and can't be read later.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    while (std::chrono::steady_clock::now() < deadline)
    {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        // Less than a millisecond left truncates to 0; the floor of 1 keeps the timeout positive.
        if (!ReadLine(line, std::max(left, 1)))
            break;
        if (line.find(text) != std::string::npos)
            return line;
    }
    return std::string();
}

bool TestClient::ReadBytes(size_t n, std::string &out, int timeoutMs)
{
    bool ok = PumpUntil(
        [&] {
            Fill();
            return m_buffer.size() >= n;
        },
        timeoutMs);
    if (!ok)
        return false;
    out = m_buffer.substr(0, n);
    m_buffer.erase(0, n);
    return true;
}

// Bytes already buffered count as an arrival, so a test must first read everything it expects.
// Nothing is consumed here.
bool TestClient::NothingWithin(int ms)
{
    PumpUntil(
        [&] {
            Fill();
            return !m_buffer.empty();
        },
        ms);
    return m_buffer.empty();
}

bool TestClient::ClosedByServer(int timeoutMs)
{
    return PumpUntil(
        [&] {
            Fill();
            return m_eof;
        },
        timeoutMs);
}

std::string Call(TestClient &client, const std::string &request)
{
    if (!client.Send(request + "\r\n"))
        return "send failed";
    // The first line holding this key is taken as the reply without comparing ids, so requests
    // have to go one at a time. A timeout gives an empty string.
    return client.WaitFor("\"jsonrpc\"");
}

// ---------------------------------------------------------------------------------------------

void EventServerTest::SetUp()
{
    QorTest::SetUp();
    host.userDataDir = TempPath("data");
    qor::MakeDirs(host.userDataDir);
    // The host is installed before the server starts, so whatever the server asks from then on
    // reaches this object.
    SetServerHost(&host);
    serverports::SetTestPorts(0, 0);
    // EventServerStart returns false on success. The port is read back afterwards because port 0
    // leaves the choice to the system.
    ASSERT_FALSE(EvtServer.EventServerStart(1));
    port = EvtServer.ListeningPort();
    ASSERT_NE(port, 0u);
}

void EventServerTest::TearDown()
{
    EvtServer.EventServerStop();
    // Events still queued by the stop are handled while the host is installed; clearing it first
    // would leave them without one.
    PumpEvents();
    SetServerHost(nullptr);
    serverports::SetTestPorts(-1, -1);
    QorTest::TearDown();
}

int ListenBacklog(unsigned port)
{
    for (int fd = 0; fd < 4096; fd++)
    {
        int listening = 0;
        socklen_t len = sizeof(listening);
        sockaddr_in addr{};
        socklen_t alen = sizeof(addr);
        // Closed descriptors and ones that aren't sockets fail the first call and are skipped, so
        // scanning every number up to the limit is harmless.
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &alen) != 0 || addr.sin_family != AF_INET ||
            ntohs(addr.sin_port) != port)
            continue;
        // For a listening socket the kernel reports its queue limit in this field.
        tcp_info info{};
        socklen_t ilen = sizeof(info);
        if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &ilen) != 0)
            return -1;
        return static_cast<int>(info.tcpi_sacked);
    }
    return -1;
}

std::vector<int> AcceptedNoDelay(unsigned port)
{
    std::vector<int> found;
    for (int fd = 0; fd < 4096; fd++)
    {
        int listening = 1;
        socklen_t len = sizeof(listening);
        sockaddr_in addr{};
        socklen_t alen = sizeof(addr);
        // An accepted socket has the listener's port as its local port. The test client's own end
        // has it only as the remote port, so getsockname leaves that end out.
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || listening ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &alen) != 0 || addr.sin_family != AF_INET ||
            ntohs(addr.sin_port) != port)
            continue;
        int noDelay = 0;
        socklen_t nlen = sizeof(noDelay);
        if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &nlen) == 0)
            found.push_back(noDelay);
    }
    return found;
}

std::unique_ptr<TestClient> EventServerTest::NewClient()
{
    auto client = std::make_unique<TestClient>();
    if (!client->Connect(port))
    {
        // The fatal ASSERT macros work only in functions returning void, so the failure is noted
        // and a non-null client is returned anyway.
        ADD_FAILURE() << "cannot connect to the event server";
        return client;
    }
    // The client joins the set as soon as its connect-time events are out.
    if (client->WaitFor("\"Event\":\"AppState\"").empty())
        ADD_FAILURE() << "no connect-time events";
    return client;
}

} // namespace qortest
