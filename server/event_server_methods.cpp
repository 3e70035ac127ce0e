// The event server's methods: what each takes, what it checks, what it asks of the program
// and what it answers. Parameters are taken by position only, and their kinds are strict.
#include "server/event_server_methods.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <strings.h>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/paths.h"
#include "server/controller.h"
#include "server/server_host.h"

namespace {

using Reply = JsonObjectBuilder;

// The n-th child of "params", whatever the kind of "params"; null when there is none.
const JsonNode *Param(const JsonNode *params, int n)
{
    // A scalar or absent "params" has no children to count, so it reads like a missing parameter.
    // Children of an object are counted in the order they were sent and their names are ignored,
    // so {"a": 5} and [5] both give 5 for n = 0.
    if (!params || (params->m_type != NODE_ARRAY && params->m_type != NODE_OBJECT))
        return nullptr;
    const JsonNode *p = params->m_firstChild;
    // The walk ends early when the list runs out: with two children and n = 2, p is null after the
    // second step, and null is the answer.
    for (int i = 0; p && i < n; i++)
        p = p->m_next;
    return p;
}

// This and the other kind tests take null and answer false, so what Param returned can be passed
// in without a check of its own.
bool IsNumber(const JsonNode *n)
{
    return n && (n->m_type == NODE_INT || n->m_type == NODE_FLOAT);
}

// Call only after IsNumber has said yes: n must not be null, and any kind but NODE_INT is read
// through m_floatValue.
double NumberValue(const JsonNode *n)
{
    return n->m_type == NODE_INT ? static_cast<double>(n->m_intValue) : static_cast<double>(n->m_floatValue);
}

// An integer 0 or 1 does not pass as a boolean. The value of one that does pass is read from
// m_intValue.
bool IsBool(const JsonNode *n)
{
    return n && n->m_type == NODE_BOOL;
}

// A NODE_FLOAT is refused even when its value is whole.
bool IsInt(const JsonNode *n)
{
    return n && n->m_type == NODE_INT;
}

bool IsString(const JsonNode *n)
{
    return n && n->m_type == NODE_STRING;
}

bool IsObject(const JsonNode *n)
{
    return n && n->m_type == NODE_OBJECT;
}

// -32602 is the JSON-RPC code for invalid parameters.
void ParamError(Reply &reply, const char *text)
{
    reply << JsonError(-32602, text);
}

void OpError(Reply &reply, int code, const wxString &text)
{
    reply << JsonError(code, text);
}

// Plain success with nothing to report is the result 0; set_exposure is the exception and answers
// 1.
void Done(Reply &reply)
{
    reply << JsonResult(0);
}

// 0, or code 1 with the program's own reason.
void DoneUnless(Reply &reply, bool failed, const wxString &error)
{
    // The flag means failure, as most of the host's calls return it. Callers holding an "accepted"
    // flag, such as guide and dither, must negate it first.
    if (failed)
        OpError(reply, 1, error);
    else
        Done(reply);
}

// The n-th parameter when it is of the kind asked for; otherwise the reply is the parameter
// error and the result null.
const JsonNode *RequiredParam(Reply &reply, const JsonNode *params, int n, bool (*isKind)(const JsonNode *),
                              const char *error)
{
    // A missing parameter and one of the wrong kind get the same error text. On null the caller
    // must return at once, because the reply already holds its error.
    const JsonNode *p = Param(params, n);
    if (isKind(p))
        return p;
    ParamError(reply, error);
    return nullptr;
}

// A whole number of seconds from what the client gave, kept within int.
int WholeSeconds(double value)
{
    // Rounding is downwards, not towards zero: 2.9 gives 2 and -0.5 gives -1.
    double f = std::floor(value);
    // The limits are compared as doubles before the cast, because converting a double that int
    // cannot hold is undefined. With a 32-bit int, 3e9 becomes 2147483647.
    if (f >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (f <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(f);
}

// True when all three settle members were given as numbers.
bool ParseSettle(const JsonNode *obj, SettleParams &settle)
{
    // Members may come in any order and unknown ones are ignored. A repeated member overwrites the
    // earlier one, and settle may be partly filled when the answer is false.
    bool havePixels = false, haveTime = false, haveTimeout = false;
    for (const JsonNode *m = obj->m_firstChild; m; m = m->m_next)
    {
        // A known member of the wrong kind is skipped, so it counts as missing: {"pixels": "1.5",
        // "time": 8, "timeout": 40} fails for want of pixels. The name test also keeps a null out
        // of strcmp.
        if (!m->m_name || !IsNumber(m))
            continue;
        if (strcmp(m->m_name, "pixels") == 0)
        {
            // The tolerance keeps its fraction, while the two times below are cut to whole
            // seconds: 1.5 stays 1.5, but a time of 8.7 becomes 8.
            settle.tolerancePx = NumberValue(m);
            havePixels = true;
        }
        else if (strcmp(m->m_name, "time") == 0)
        {
            settle.settleTimeSec = WholeSeconds(NumberValue(m));
            haveTime = true;
        }
        else if (strcmp(m->m_name, "timeout") == 0)
        {
            settle.timeoutSec = WholeSeconds(NumberValue(m));
            haveTimeout = true;
        }
    }
    return havePixels && haveTime && haveTimeout;
}

// The settle object at parameter n; false when the reply already holds why it was refused.
bool RequiredSettle(Reply &reply, const JsonNode *params, int n, SettleParams &settle)
{
    // There are two distinct errors: one when the parameter is absent or not an object, the other
    // when it is an object that lacks a usable member.
    const JsonNode *settleNode = RequiredParam(reply, params, n, IsObject, "expected settle object param");
    if (!settleNode)
        return false;
    if (ParseSettle(settleNode, settle))
        return true;
    ParamError(reply, "invalid settle params");
    return false;
}

const char *StringOrEmpty(const JsonNode *n)
{
    return IsString(n) ? n->m_stringValue : "";
}

// The lock-shift request; null on success, else the parameter error.
const char *ParseLockShift(const JsonNode *params, ServerHost::LockShift &shift)
{
    // Parsing stops at the first bad member, by which time shift may be partly changed, so the
    // caller may use it only when null comes back.
    const JsonNode *obj = Param(params, 0);
    if (!IsObject(obj))
        return "expected lock shift object param";

    // These defaults stand for members the client leaves out: {"rate": [3.3, 1.1]} alone means
    // arcsec/hr along RA/Dec.
    shift.rate = Point();
    shift.units = 1;
    shift.mountCoords = true;
    for (const JsonNode *m = obj->m_firstChild; m; m = m->m_next)
    {
        const char *name = m->m_name ? m->m_name : "";
        if (strcmp(name, "rate") == 0)
        {
            // Exactly two numbers are accepted. [1] fails because y is null, and [1, 2, 3] fails
            // on y->m_next, which may be read only after IsNumber(y) has shown that y exists.
            const JsonNode *x = m->m_type == NODE_ARRAY ? m->m_firstChild : nullptr;
            const JsonNode *y = x ? x->m_next : nullptr;
            if (!IsNumber(x) || !IsNumber(y) || y->m_next)
                return "expected rate value array";
            shift.rate = Point(NumberValue(x), NumberValue(y));
        }
        else if (strcmp(name, "units") == 0)
        {
            const char *units = StringOrEmpty(m);
            // Case does not matter and both spellings map to 1. get_lock_shift_params turns the
            // same codes back into text, so the two must be changed together.
            if (strcasecmp(units, "arcsec/hr") == 0 || strcasecmp(units, "arc-sec/hr") == 0)
                shift.units = 1;
            else if (strcasecmp(units, "pixels/hr") == 0)
                shift.units = 0;
            else
                return "expected units 'arcsec/hr' or 'pixels/hr'";
        }
        else if (strcmp(name, "axes") == 0)
        {
            // Here too case is ignored; a value that is not a string ends in the error below.
            const char *axes = StringOrEmpty(m);
            if (strcasecmp(axes, "RA/Dec") == 0)
                shift.mountCoords = true;
            else if (strcasecmp(axes, "X/Y") == 0)
                shift.mountCoords = false;
            else
                return "expected axes 'RA/Dec' or 'X/Y'";
        }
        else
            return "unknown lock shift attribute name";
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

void deselect_star(Reply &reply, const JsonNode *)
{
    Host().ResetGuider(true);
    Done(reply);
}

void get_exposure(Reply &reply, const JsonNode *)
{
    reply << JsonResult(Host().EffectiveExposureDuration());
}

void set_exposure(Reply &reply, const JsonNode *params)
{
    const JsonNode *exp = RequiredParam(reply, params, 0, IsInt, "expected exposure param");
    if (!exp)
        return;
    // True means success here, unlike SetLockPosition, StartLooping and most other host calls in
    // these methods, where true means failure.
    if (Host().SetExposureDuration(exp->m_intValue))
        reply << JsonResult(1);
    else
        OpError(reply, 1, "could not set exposure duration");
}

void get_exposure_durations(Reply &reply, const JsonNode *)
{
    reply << JsonResult(Host().ExposureDurationValues());
}

void get_profiles(Reply &reply, const JsonNode *)
{
    JsonArrayBuilder profiles;
    wxArrayString names = pConfig->ProfileNames();
    for (const wxString &name : names)
    {
        // Id 0 is taken as no profile, so a name that yields it is left out of the list.
        int id = pConfig->GetProfileId(name);
        if (id == 0)
            continue;
        JsonObjectBuilder profile;
        profile << JsonField("id", id) << JsonField("name", name);
        // Only the current profile carries "selected"; the others omit it instead of saying false.
        if (id == pConfig->m_currentProfileId)
            profile << JsonField("selected", true);
        profiles << profile;
    }
    reply << JsonResult(profiles);
}

void get_profile(Reply &reply, const JsonNode *)
{
    JsonObjectBuilder profile;
    profile << JsonField("id", pConfig->m_currentProfileId) << JsonField("name", pConfig->GetCurrentProfile());
    reply << JsonResult(profile);
}

// Profile and connection changes go through the equipment dialog of the main frame.
bool EquipmentReachable(Reply &reply, ServerHost &host)
{
    // This must pass before SetProfile, ConnectAll or DisconnectAll is called. On false the reply
    // already holds the error and the caller just returns.
    if (host.HasFrame() && host.HasEquipmentDialog())
        return true;
    OpError(reply, 1, "internal error");
    return false;
}

// The guider's settings and its image are reached through the main frame.
bool GuiderReachable(Reply &reply, ServerHost &host)
{
    if (host.HasFrame() && host.HasGuider())
        return true;
    OpError(reply, 1, "internal error");
    return false;
}

void set_profile(Reply &reply, const JsonNode *params)
{
    const JsonNode *id = RequiredParam(reply, params, 0, IsInt, "expected profile id param");
    ServerHost &host = Host();
    // The order of the tests matters: with a bad id the reply already holds the parameter error,
    // and the short circuit keeps EquipmentReachable from adding a second one.
    if (!id || !EquipmentReachable(reply, host))
        return;
    wxString error;
    bool failed = host.SetProfile(id->m_intValue, error);
    DoneUnless(reply, failed, error);
}

void get_connected(Reply &reply, const JsonNode *)
{
    reply << JsonResult(QorController::AllConnected());
}

void set_connected(Reply &reply, const JsonNode *params)
{
    const JsonNode *val = RequiredParam(reply, params, 0, IsBool, "expected connected boolean param");
    ServerHost &host = Host();
    if (!val || !EquipmentReachable(reply, host))
        return;
    wxString error;
    // Both calls return true on failure and give their reason in error, so one DoneUnless serves
    // either direction.
    bool failed = val->m_intValue ? host.ConnectAll(error) : host.DisconnectAll(error);
    DoneUnless(reply, failed, error);
}

void get_calibrated(Reply &reply, const JsonNode *)
{
    ServerHost &host = Host();
    // The primary mount must be present and calibrated. The secondary counts only when present: a
    // calibrated primary alone gives true, but adding an uncalibrated secondary gives false.
    bool calibrated = host.MountPresent(ServerHost::PRIMARY_MOUNT) && host.MountCalibrated(ServerHost::PRIMARY_MOUNT) &&
                      (!host.MountPresent(ServerHost::SECONDARY_MOUNT) ||
                       host.MountCalibrated(ServerHost::SECONDARY_MOUNT));
    reply << JsonResult(calibrated);
}

void get_paused(Reply &reply, const JsonNode *)
{
    // Guiding-only and full pauses both read as true, so the reply does not tell them apart.
    reply << JsonResult(Host().GetPauseType() != ServerHost::PAUSE_NONE);
}

void set_paused(Reply &reply, const JsonNode *params)
{
    const JsonNode *p = RequiredParam(reply, params, 0, IsBool, "expected bool param at index 0");
    if (!p)
        return;
    ServerHost::PauseKind pause = ServerHost::PAUSE_NONE;
    // When unpausing, the second parameter is not looked at, so [false, 5] is accepted.
    if (p->m_intValue)
    {
        const JsonNode *kind = Param(params, 1);
        if (kind && !IsString(kind))
        {
            ParamError(reply, "expected string param at index 1");
            return;
        }
        // Only the exact lower-case "full" selects the full pause. No second parameter, or another
        // string such as "Full", pauses guiding only.
        pause = kind && strcmp(kind->m_stringValue, "full") == 0 ? ServerHost::PAUSE_FULL : ServerHost::PAUSE_GUIDING;
    }
    Host().SetPaused(pause);
    Done(reply);
}

void get_lock_position(Reply &reply, const JsonNode *)
{
    Point lock = Host().LockPosition();
    // Having no valid lock position is not an error: the client gets a null result.
    if (lock.IsValid())
        reply << JsonResult(lock);
    else
        reply << JsonResult(nullptr);
}

void set_lock_position(Reply &reply, const JsonNode *params)
{
    const JsonNode *p0 = Param(params, 0);
    const JsonNode *p1 = Param(params, 1);
    if (!IsNumber(p0) || !IsNumber(p1))
    {
        ParamError(reply, "expected lock position x, y params");
        return;
    }
    const JsonNode *p2 = Param(params, 2);
    if (p2 && !IsBool(p2))
    {
        ParamError(reply, "expected boolean param at index 2");
        return;
    }
    // Left out, the flag means exact. [100.5, 200] goes to SetLockPosition, while [100.5, 200,
    // false] goes to SetLockPositionToStarAt with the same point.
    bool exact = p2 ? p2->m_intValue != 0 : true;
    Point pos(NumberValue(p0), NumberValue(p1));
    bool failed = exact ? Host().SetLockPosition(pos) : Host().SetLockPositionToStarAt(pos);
    if (failed)
        OpError(reply, -32600, "could not set lock position");
    else
        Done(reply);
}

void loop(Reply &reply, const JsonNode *)
{
    if (Host().StartLooping())
        OpError(reply, 1, "could not start looping");
    else
        Done(reply);
}

void stop_capture(Reply &reply, const JsonNode *)
{
    Host().StopCapturing();
    Done(reply);
}

void guide(Reply &reply, const JsonNode *params)
{
    SettleParams settle;
    if (!RequiredSettle(reply, params, 0, settle))
        return;
    bool recalibrate = false;
    // Unlike the settle object, this parameter is optional and lenient: a boolean or integer is
    // used, and another kind leaves recalibrate false without an error.
    if (const JsonNode *p1 = Param(params, 1))
    {
        if (p1->m_type == NODE_BOOL || p1->m_type == NODE_INT)
            recalibrate = p1->m_intValue != 0;
    }

    wxString error;
    // Guide returns true when it accepts the request, hence the negation in the next line.
    bool accepted = QorController::Guide(recalibrate, settle, &error);
    DoneUnless(reply, !accepted, error);
}

void dither(Reply &reply, const JsonNode *params)
{
    // Parameters are checked in order and the first bad one decides the error, so Dither is not
    // reached until all three have passed.
    const JsonNode *amount = RequiredParam(reply, params, 0, IsNumber, "expected dither amount param");
    if (!amount)
        return;
    const JsonNode *raOnly = RequiredParam(reply, params, 1, IsBool, "expected dither raOnly param");
    if (!raOnly)
        return;
    SettleParams settle;
    if (!RequiredSettle(reply, params, 2, settle))
        return;
    // A dither that can never fit the frame would keep trying for ever.
    double pixels = std::fabs(NumberValue(amount));
    // The sign was dropped above, so -3 dithers by 3. Zero is refused and the maximum itself is
    // allowed. The range is tested in negated form so that a NaN, which fails both comparisons, is
    // refused too.
    if (!(pixels > 0.0 && pixels <= QorController::MaxDitherPixels))
    {
        ParamError(reply, "dither amount out of range");
        return;
    }

    wxString error;
    bool accepted = QorController::Dither(pixels, raOnly->m_intValue != 0, settle, &error);
    DoneUnless(reply, !accepted, error);
}

void find_star(Reply &reply, const JsonNode *)
{
    ServerHost &host = Host();
    // AutoSelect returns true on failure. Success also needs a valid lock position afterwards,
    // since that is what the client is given; missing either one leads to the same error.
    if (!host.AutoSelect())
    {
        Point lock = host.LockPosition();
        if (lock.IsValid())
        {
            reply << JsonResult(lock);
            return;
        }
    }
    OpError(reply, 1, "could not find star");
}

void get_pixel_scale(Reply &reply, const JsonNode *)
{
    double scale = Host().GetPixelScale();
    if (scale == 1.0)
        reply << JsonResult(nullptr); // 1.0 stands for unknown
    else
        reply << JsonResult(scale);
}

void get_app_state(Reply &reply, const JsonNode *)
{
    reply << JsonResult(ExposedStateName(Host().ExposedState()));
}

void flip_calibration(Reply &reply, const JsonNode *)
{
    if (Host().FlipRACal())
        OpError(reply, 1, "could not flip calibration");
    else
        Done(reply);
}

void get_lock_shift_enabled(Reply &reply, const JsonNode *)
{
    reply << JsonResult(Host().GetLockShift().enabled);
}

void set_lock_shift_enabled(Reply &reply, const JsonNode *params)
{
    const JsonNode *val = RequiredParam(reply, params, 0, IsBool, "expected enabled boolean param");
    ServerHost &host = Host();
    // The parameter is judged before the guider is asked for, so a bad request gets its parameter
    // error even when no guider is reachable.
    if (!val || !GuiderReachable(reply, host))
        return;
    host.EnableLockPosShift(val->m_intValue != 0);
    Done(reply);
}

void get_lock_shift_params(Reply &reply, const JsonNode *)
{
    ServerHost::LockShift shift = Host().GetLockShift();
    JsonObjectBuilder rslt;
    rslt << JsonField("enabled", shift.enabled);
    // "enabled" is always present, but rate, units and axes appear only with a valid rate, so a
    // client must be ready for an object of one member.
    if (shift.rate.IsValid())
    {
        // These spellings are ones ParseLockShift accepts, so a client can send the three members
        // back. It must leave out "enabled", which would be refused as an unknown attribute.
        rslt << JsonField("rate", shift.rate) << JsonField("units", shift.units == 0 ? "pixels/hr" : "arcsec/hr")
             << JsonField("axes", shift.mountCoords ? "RA/Dec" : "X/Y");
    }
    reply << JsonResult(rslt);
}

void set_lock_shift_params(Reply &reply, const JsonNode *params)
{
    ServerHost::LockShift shift;
    // The whole request is parsed before the host is touched, so a refused one leaves the current
    // shift as it was.
    if (const char *error = ParseLockShift(params, shift))
    {
        ParamError(reply, error);
        return;
    }
    ServerHost &host = Host();
    if (!GuiderReachable(reply, host))
        return;
    host.SetLockPosShiftRate(shift.rate, shift.units, shift.mountCoords);
    Done(reply);
}

void save_image(Reply &reply, const JsonNode *)
{
    ServerHost &host = Host();
    if (!GuiderReachable(reply, host))
        return;
    if (!host.HasCurrentImage())
    {
        OpError(reply, 2, "no image available");
        return;
    }

    // A fresh file of our own naming: the client chooses nothing about where it goes.
    wxString dir = host.UserDataDir();
    // CreateTempFileName picks an unused name and also creates the file, returning an empty name
    // on failure. An unknown data directory is turned into an empty name too, so both cases share
    // the error below.
    wxString fileName = dir.empty() ? wxString() : wxFileName::CreateTempFileName(qor::JoinPath(dir, "save_image_"));
    if (fileName.empty())
    {
        Debug.AddLine("save_image: cannot create a file in %s", dir);
        OpError(reply, 3, "error saving image");
        return;
    }
    if (host.SaveCurrentImage(fileName))
    {
        // The file has existed since its name was made, so a failed save would leave a stray one
        // behind if it were not removed.
        wxRemoveFile(fileName);
        OpError(reply, 3, "error saving image");
        return;
    }
    JsonObjectBuilder rslt;
    // After a success the file stays on disk and the client is told its full name; nothing here
    // deletes it later.
    rslt << JsonField("filename", fileName);
    reply << JsonResult(rslt);
}

} // namespace

// Pairs each method name a client may send with its handler. Each handler puts exactly one result
// or one error into the reply. EventServerMethodCount must change with the list: too many entries
// do not compile, while too few leave null names and handlers at the end.
const EventServerMethod EventServerMethodTable[EventServerMethodCount] = {
    {"deselect_star", &deselect_star},
    {"get_exposure", &get_exposure},
    {"set_exposure", &set_exposure},
    {"get_exposure_durations", &get_exposure_durations},
    {"get_profiles", &get_profiles},
    {"get_profile", &get_profile},
    {"set_profile", &set_profile},
    {"get_connected", &get_connected},
    {"set_connected", &set_connected},
    {"get_calibrated", &get_calibrated},
    {"get_paused", &get_paused},
    {"set_paused", &set_paused},
    {"get_lock_position", &get_lock_position},
    {"set_lock_position", &set_lock_position},
    {"loop", &loop},
    {"stop_capture", &stop_capture},
    {"guide", &guide},
    {"dither", &dither},
    {"find_star", &find_star},
    {"get_pixel_scale", &get_pixel_scale},
    {"get_app_state", &get_app_state},
    {"flip_calibration", &flip_calibration},
    {"get_lock_shift_enabled", &get_lock_shift_enabled},
    {"set_lock_shift_enabled", &set_lock_shift_enabled},
    {"get_lock_shift_params", &get_lock_shift_params},
    {"set_lock_shift_params", &set_lock_shift_params},
    {"save_image", &save_image},
};
