// Dithering: the lock position moves by a small random amount between the imaging program's
// exposures, so that their pixels fall on different parts of the sensor.
#include <cmath>

#include <wx/time.h>

#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/guidinglog.h"
#include "core/random.h"
#include "frame/graph.h"
#include "frame/myframe.h"
#include "guiding/guider.h"
#include "mounts/mount.h"
#include "server/event_server.h"

namespace {

// A draw of the dither generator spread evenly over [-size, +size].
double DitherOffset(double size)
{
    return (qor::DitherRandom().Next() / double(qor::Random::MAX) * 2.0 - 1.0) * size;
}

} // namespace

bool MyFrame::Dither(double amount, bool raOnly)
{
    try
    {
        if (!pGuider || pGuider->GetState() != STATE_GUIDING)
            throw ERROR_INFO("cannot dither if not guiding");
        // The amount may come from a client: it decides how far the mount is sent.
        if (!std::isfinite(amount) || amount <= 0.0 || amount > MAX_DITHER_AMOUNT)
            throw ERROR_INFO("invalid dither amount");

        double size = m_ditherScale * amount;
        for (int attempt = 0;; ++attempt)
        {
            // A size that never fits inside the frame must not hold the GUI thread for ever.
            if (attempt >= MAX_DITHER_ATTEMPTS)
                throw ERROR_INFO("dither lock pos rejected");

            double dRa = DitherOffset(size);
            double dDec = DitherOffset(size);
            if (raOnly || m_ditherRaOnly)
                dDec = 0.0;

            Debug.AddLine("dither: size=%.2f, dRA=%.2f dDec=%.2f", size, dRa, dDec);

            MoveLockResult result = pGuider->MoveLockPosition(Point(dRa, dDec));
            if (result == MOVE_LOCK_OK)
            {
                Debug.AddLine("dither: clearing mount guide algorithm history");
                pMount->ClearHistory();
                SetStatusText(wxString::Format(_("Dither by %.2f,%.2f"), dRa, dDec));
                GuideLog.InfoDither(pGuider->LockPosition(), dRa, dDec);
                EvtServer.NotifyGuidingDithered(dRa, dDec);
                if (pGraphWindow)
                {
                    GraphLogDither mark;
                    mark.timestamp = wxGetUTCTimeMillis().GetValue();
                    mark.raOffset = dRa;
                    mark.decOffset = dDec;
                    pGraphWindow->AppendDither(mark);
                }
                break;
            }
            if (result == MOVE_LOCK_ERROR)
                throw ERROR_INFO("move lock failed");
            Debug.AddLine("dither lock pos rejected, try again");
        }
    }
    catch (const wxString &msg)
    {
        Debug.Write(msg + "\n");
        return true;
    }
    return false;
}
