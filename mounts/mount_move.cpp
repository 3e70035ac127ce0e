// The guide move: a camera offset through the calibration and the guide algorithms into one
// pulse (or step count) per axis, and the step record for the guide log, the clients and the
// displays.
#include <cmath>
#include <mutex>

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/thread.h>

#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/worker_thread.h"
#include "mounts/mount.h"
#include "mounts/mount_links.h"

namespace {

// The readers touch windows, the guide log and client sockets, so they run on the GUI thread:
// a move made on a worker posts its own copy of the record there, in step order. It goes
// through the worker's own queue to the frame, ahead of the move's completion: a frame the
// stop ends is handled after it, so the record lands inside the guide log's section.
void DeliverGuideStep(const GuideStepInfo &info, bool normalMove)
{
    auto deliver = [info, normalMove]() {
        mountlinks::GuideLog().GuideStep(info);
        mountlinks::Server().NotifyGuideStep(info);
        if (normalMove)
        {
            mountlinks::Frame().AppendGraphData(info);
            mountlinks::Frame().AppendTargetData(info);
        }
    };
    if (wxThread::IsMain() || !wxTheApp)
        deliver();
    else if (!WorkerThread::CallAfterOnFrame(deliver))
        wxTheApp->CallAfter(deliver);
}

} // namespace

Mount::MOVE_RESULT Mount::Move(const Point &cameraVectorEndpoint, bool normalMove)
{
    MOVE_RESULT result = MOVE_OK;
    try
    {
        Point mountVectorEndpoint;
        double xDistance, yDistance, xRate, yRate;
        {
            std::lock_guard<GuideLock> lock(GetGuideLock());
            if (TransformCameraToMount(Transform{m_xAngle, m_yAngleError}, cameraVectorEndpoint, mountVectorEndpoint,
                                       true))
                throw qor::ErrorText("mount", 587, "Unable to transform camera coordinates");

            xDistance = mountVectorEndpoint.X;
            yDistance = mountVectorEndpoint.Y;
            Debug.AddLine("Moving (%.2f, %.2f) raw xDistance=%.2f yDistance=%.2f", cameraVectorEndpoint.X,
                          cameraVectorEndpoint.Y, xDistance, yDistance);

            if (normalMove)
            {
                if (m_pXGuideAlgorithm)
                    xDistance = m_pXGuideAlgorithm->Result(xDistance);
                if (m_pYGuideAlgorithm)
                    yDistance = m_pYGuideAlgorithm->Result(yDistance);
            }
            xRate = m_xRate;
            yRate = m_yRate;
        }

        GUIDE_DIRECTION xDirection = xDistance > 0.0 ? WEST : EAST;
        GUIDE_DIRECTION yDirection = yDistance > 0.0 ? SOUTH : NORTH;

        MoveResultInfo xMoveResult;
        result = Move(xDirection, MoveAmount(xDistance, xRate), normalMove, &xMoveResult);

        wxString msg;
        if (xMoveResult.amountMoved >= 1)
            msg = wxString::Format(_("%s %5.2f px %3d ms"), xDirection == EAST ? _("East") : _("West"), fabs(xDistance),
                                   xMoveResult.amountMoved);

        MoveResultInfo yMoveResult;
        if (result != MOVE_STOP_GUIDING)
            result = Move(yDirection, MoveAmount(yDistance, yRate), normalMove, &yMoveResult);

        if (yMoveResult.amountMoved > 0)
        {
            // The Dec part starts in column 30 (after 42 blanks when there is no RA part).
            int pad = msg.empty() ? 42 : (msg.length() < 30 ? 30 - int(msg.length()) : 1);
            msg = wxString::Format(_("%s%*s%s %.2f px %d ms"), msg, pad, wxEmptyString,
                                   yDirection == SOUTH ? _("South") : _("North"), fabs(yDistance),
                                   yMoveResult.amountMoved);
        }

        if (!msg.empty())
        {
            mountlinks::Frame().SetStatusText(msg, 1);
            Debug.AddLine("%s", msg);
        }

        GuiderStepValues guider = mountlinks::Guider().StepValues();
        GuideStepInfo info;
        info.mount = this;
        info.mountName = Name();
        info.mountIsStepGuider = IsStepGuider();
        info.frameNumber = guider.frameNumber;
        info.time = guider.time;
        info.cameraOffset = cameraVectorEndpoint;
        info.mountOffset = mountVectorEndpoint;
        info.guideDistanceRA = xDistance;
        info.guideDistanceDec = yDistance;
        info.durationRA = xMoveResult.amountMoved;
        info.durationDec = yMoveResult.amountMoved;
        info.raLimited = xMoveResult.limited;
        info.decLimited = yMoveResult.limited;
        info.directionRA = xDirection;
        info.directionDec = yDirection;
        info.directionNameRA = DirectionStr(xDirection);
        info.directionNameDec = DirectionStr(yDirection);
        info.directionCharRA = DirectionChar(xDirection);
        info.directionCharDec = DirectionChar(yDirection);
        info.aoPos = GetAoPos();
        info.starMass = guider.starMass;
        info.starSNR = guider.snr;
        info.avgDist = guider.avgDist;
        info.starError = guider.starError;

        DeliverGuideStep(info, normalMove);
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        result = MOVE_ERROR;
    }
    return result;
}
