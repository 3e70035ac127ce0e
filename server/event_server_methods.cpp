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
    if (!params || (params->m_type != NODE_ARRAY && params->m_type != NODE_OBJECT))
        return nullptr;
    const JsonNode *p = params->m_firstChild;
    for (int i = 0; p && i < n; i++)
        p = p->m_next;
    return p;
}

bool IsNumber(const JsonNode *n)
{
    return n && (n->m_type == NODE_INT || n->m_type == NODE_FLOAT);
}

double NumberValue(const JsonNode *n)
{
    return n->m_type == NODE_INT ? static_cast<double>(n->m_intValue) : static_cast<double>(n->m_floatValue);
}

bool IsBool(const JsonNode *n)
{
    return n && n->m_type == NODE_BOOL;
}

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

void ParamError(Reply &reply, const char *text)
{
    reply << JsonError(-32602, text);
}

void OpError(Reply &reply, int code, const wxString &text)
{
    reply << JsonError(code, text);
}

void Done(Reply &reply)
{
    reply << JsonResult(0);
}

// A whole number of seconds from what the client gave, kept within int.
int WholeSeconds(double value)
{
    double f = std::floor(value);
    if (f >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (f <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(f);
}

// True when all three settle members were given as numbers.
bool ParseSettle(const JsonNode *obj, SettleParams &settle)
{
    bool havePixels = false, haveTime = false, haveTimeout = false;
    for (const JsonNode *m = obj->m_firstChild; m; m = m->m_next)
    {
        if (!m->m_name || !IsNumber(m))
            continue;
        if (strcmp(m->m_name, "pixels") == 0)
        {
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

const char *StringOrEmpty(const JsonNode *n)
{
    return IsString(n) ? n->m_stringValue : "";
}

// The lock-shift request; null on success, else the parameter error.
const char *ParseLockShift(const JsonNode *params, ServerHost::LockShift &shift)
{
    const JsonNode *obj = Param(params, 0);
    if (!IsObject(obj))
        return "expected lock shift object param";

    shift.rate = Point();
    shift.units = 1;
    shift.mountCoords = true;
    for (const JsonNode *m = obj->m_firstChild; m; m = m->m_next)
    {
        const char *name = m->m_name ? m->m_name : "";
        if (strcmp(name, "rate") == 0)
        {
            const JsonNode *x = m->m_type == NODE_ARRAY ? m->m_firstChild : nullptr;
            const JsonNode *y = x ? x->m_next : nullptr;
            if (!IsNumber(x) || !IsNumber(y) || y->m_next)
                return "expected rate value array";
            shift.rate = Point(NumberValue(x), NumberValue(y));
        }
        else if (strcmp(name, "units") == 0)
        {
            const char *units = StringOrEmpty(m);
            if (strcasecmp(units, "arcsec/hr") == 0 || strcasecmp(units, "arc-sec/hr") == 0)
                shift.units = 1;
            else if (strcasecmp(units, "pixels/hr") == 0)
                shift.units = 0;
            else
                return "expected units 'arcsec/hr' or 'pixels/hr'";
        }
        else if (strcmp(name, "axes") == 0)
        {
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
    const JsonNode *exp = Param(params, 0);
    if (!IsInt(exp))
    {
        ParamError(reply, "expected exposure param");
        return;
    }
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
        int id = pConfig->GetProfileId(name);
        if (id == 0)
            continue;
        JsonObjectBuilder profile;
        profile << JsonField("id", id) << JsonField("name", name);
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
    if (host.HasFrame() && host.HasEquipmentDialog())
        return true;
    OpError(reply, 1, "internal error");
    return false;
}

void set_profile(Reply &reply, const JsonNode *params)
{
    const JsonNode *id = Param(params, 0);
    if (!IsInt(id))
    {
        ParamError(reply, "expected profile id param");
        return;
    }
    ServerHost &host = Host();
    if (!EquipmentReachable(reply, host))
        return;
    wxString error;
    if (host.SetProfile(id->m_intValue, error))
        OpError(reply, 1, error);
    else
        Done(reply);
}

void get_connected(Reply &reply, const JsonNode *)
{
    reply << JsonResult(QorController::AllConnected());
}

void set_connected(Reply &reply, const JsonNode *params)
{
    const JsonNode *val = Param(params, 0);
    if (!IsBool(val))
    {
        ParamError(reply, "expected connected boolean param");
        return;
    }
    ServerHost &host = Host();
    if (!EquipmentReachable(reply, host))
        return;
    wxString error;
    bool failed = val->m_intValue ? host.ConnectAll(error) : host.DisconnectAll(error);
    if (failed)
        OpError(reply, 1, error);
    else
        Done(reply);
}

void get_calibrated(Reply &reply, const JsonNode *)
{
    ServerHost &host = Host();
    bool calibrated = host.MountPresent(ServerHost::PRIMARY_MOUNT) && host.MountCalibrated(ServerHost::PRIMARY_MOUNT) &&
                      (!host.MountPresent(ServerHost::SECONDARY_MOUNT) ||
                       host.MountCalibrated(ServerHost::SECONDARY_MOUNT));
    reply << JsonResult(calibrated);
}

void get_paused(Reply &reply, const JsonNode *)
{
    reply << JsonResult(Host().GetPauseType() != ServerHost::PAUSE_NONE);
}

void set_paused(Reply &reply, const JsonNode *params)
{
    const JsonNode *p = Param(params, 0);
    if (!IsBool(p))
    {
        ParamError(reply, "expected bool param at index 0");
        return;
    }
    ServerHost::PauseKind pause = ServerHost::PAUSE_NONE;
    if (p->m_intValue)
    {
        const JsonNode *kind = Param(params, 1);
        if (kind && !IsString(kind))
        {
            ParamError(reply, "expected string param at index 1");
            return;
        }
        pause = kind && strcmp(kind->m_stringValue, "full") == 0 ? ServerHost::PAUSE_FULL : ServerHost::PAUSE_GUIDING;
    }
    Host().SetPaused(pause);
    Done(reply);
}

void get_lock_position(Reply &reply, const JsonNode *)
{
    Point lock = Host().LockPosition();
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
    const JsonNode *settleNode = Param(params, 0);
    if (!IsObject(settleNode))
    {
        ParamError(reply, "expected settle object param");
        return;
    }
    SettleParams settle;
    if (!ParseSettle(settleNode, settle))
    {
        ParamError(reply, "invalid settle params");
        return;
    }
    bool recalibrate = false;
    if (const JsonNode *p1 = Param(params, 1))
    {
        if (p1->m_type == NODE_BOOL || p1->m_type == NODE_INT)
            recalibrate = p1->m_intValue != 0;
    }

    wxString error;
    if (QorController::Guide(recalibrate, settle, &error))
        Done(reply);
    else
        OpError(reply, 1, error);
}

void dither(Reply &reply, const JsonNode *params)
{
    const JsonNode *amount = Param(params, 0);
    if (!IsNumber(amount))
    {
        ParamError(reply, "expected dither amount param");
        return;
    }
    const JsonNode *raOnly = Param(params, 1);
    if (!IsBool(raOnly))
    {
        ParamError(reply, "expected dither raOnly param");
        return;
    }
    const JsonNode *settleNode = Param(params, 2);
    if (!IsObject(settleNode))
    {
        ParamError(reply, "expected settle object param");
        return;
    }
    SettleParams settle;
    if (!ParseSettle(settleNode, settle))
    {
        ParamError(reply, "invalid settle params");
        return;
    }
    // A dither that can never fit the frame would keep trying for ever.
    double pixels = std::fabs(NumberValue(amount));
    if (!(pixels > 0.0 && pixels <= QorController::MaxDitherPixels))
    {
        ParamError(reply, "dither amount out of range");
        return;
    }

    wxString error;
    if (QorController::Dither(pixels, raOnly->m_intValue != 0, settle, &error))
        Done(reply);
    else
        OpError(reply, 1, error);
}

void find_star(Reply &reply, const JsonNode *)
{
    ServerHost &host = Host();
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
    const JsonNode *val = Param(params, 0);
    if (!IsBool(val))
    {
        ParamError(reply, "expected enabled boolean param");
        return;
    }
    ServerHost &host = Host();
    if (!host.HasFrame() || !host.HasGuider())
    {
        OpError(reply, 1, "internal error");
        return;
    }
    host.EnableLockPosShift(val->m_intValue != 0);
    Done(reply);
}

void get_lock_shift_params(Reply &reply, const JsonNode *)
{
    ServerHost::LockShift shift = Host().GetLockShift();
    JsonObjectBuilder rslt;
    rslt << JsonField("enabled", shift.enabled);
    if (shift.rate.IsValid())
    {
        rslt << JsonField("rate", shift.rate) << JsonField("units", shift.units == 0 ? "pixels/hr" : "arcsec/hr")
             << JsonField("axes", shift.mountCoords ? "RA/Dec" : "X/Y");
    }
    reply << JsonResult(rslt);
}

void set_lock_shift_params(Reply &reply, const JsonNode *params)
{
    ServerHost::LockShift shift;
    if (const char *error = ParseLockShift(params, shift))
    {
        ParamError(reply, error);
        return;
    }
    ServerHost &host = Host();
    if (!host.HasFrame() || !host.HasGuider())
    {
        OpError(reply, 1, "internal error");
        return;
    }
    host.SetLockPosShiftRate(shift.rate, shift.units, shift.mountCoords);
    Done(reply);
}

void save_image(Reply &reply, const JsonNode *)
{
    ServerHost &host = Host();
    if (!host.HasFrame() || !host.HasGuider())
    {
        OpError(reply, 1, "internal error");
        return;
    }
    if (!host.HasCurrentImage())
    {
        OpError(reply, 2, "no image available");
        return;
    }

    // A fresh file of our own naming: the client chooses nothing about where it goes.
    wxString dir = host.UserDataDir();
    wxString fileName = dir.empty() ? wxString() : wxFileName::CreateTempFileName(qor::JoinPath(dir, "save_image_"));
    if (fileName.empty())
    {
        Debug.AddLine("save_image: cannot create a file in %s", dir);
        OpError(reply, 3, "error saving image");
        return;
    }
    if (host.SaveCurrentImage(fileName))
    {
        wxRemoveFile(fileName);
        OpError(reply, 3, "error saving image");
        return;
    }
    JsonObjectBuilder rslt;
    rslt << JsonField("filename", fileName);
    reply << JsonResult(rslt);
}

} // namespace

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
