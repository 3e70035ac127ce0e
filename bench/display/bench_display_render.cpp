// The guider display's share of one frame, before and after it averaged the 16-bit frame down
// first: rendering the frame at the window's size, putting it on the window-sized black
// picture, turning that into a bitmap and copying it to a shown window. The two ways run
// interleaved, round by round, on the same frame, so a busy machine weighs on both alike.
//
// Before: the whole frame stretched to 8 bits through a table built afresh for every frame,
// then the toolkit's high-quality (box) resampling of the 8-bit image, put on a window-sized
// black image, made a bitmap and copied to the window.
// After: what the guider does: the frame averaged down (`ReduceFrameForDisplay`) straight into
// the window's picture (`DisplayPicture`), which the paint copies as it is.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "bench_gui.h"
#include "guiding/display_picture.h"
#include "guiding/guider.h"
#include "star_field.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// The stretch as it was: a 65,536-entry table for every frame.
void StretchRebuildingTable(const usImage &frame, wxImage **out, int blevel, int wlevel, double power)
{
    std::vector<unsigned char> lut(65536);
    if (power == 1.0 || blevel >= wlevel)
    {
        float scale = wlevel < 1 ? 1.0f : static_cast<float>(wlevel);
        for (int v = 0; v < 65536; v++)
            lut[v] = static_cast<float>(v) >= scale
                         ? 255
                         : static_cast<unsigned char>(static_cast<int>(static_cast<float>(v) / scale * 255.0));
    }
    else
    {
        float gamma = static_cast<float>(power);
        float range = static_cast<float>(wlevel - blevel);
        for (int v = 0; v < 65536; v++)
        {
            if (v <= blevel)
                lut[v] = 0;
            else if (v >= wlevel)
                lut[v] = 255;
            else
            {
                float d = static_cast<float>(v - blevel) / range;
                lut[v] = static_cast<unsigned char>(
                    static_cast<int>(static_cast<float>(pow(double(d), double(gamma)) * 255.0)));
            }
        }
    }
    const int w = frame.Size.GetWidth(), h = frame.Size.GetHeight();
    if (!*out || (*out)->GetWidth() != w || (*out)->GetHeight() != h)
    {
        delete *out;
        *out = new wxImage(w, h, false);
    }
    unsigned char *p = (*out)->GetData();
    for (int i = 0; i < frame.NPixels; i++, p += 3)
        p[0] = p[1] = p[2] = lut[frame.Pixels[i]];
}

// What the paint did with the rendered image.
void Show(wxWindow *window, const wxImage &shown)
{
    wxSize size = window->GetClientSize();
    wxImage picture(size.GetWidth(), size.GetHeight(), true);
    picture.Paste(shown, 0, 0);
    wxBitmap bitmap(picture);
    wxClientDC dc(window);
    wxMemoryDC mem;
    mem.SelectObjectAsSource(bitmap);
    dc.Blit(0, 0, bitmap.GetWidth(), bitmap.GetHeight(), &mem, 0, 0);
    mem.SelectObject(wxNullBitmap);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void Report(benchmark::State &state, const char *name, const std::vector<double> &ms)
{
    state.counters[std::string(name) + "_min_ms"] = *std::min_element(ms.begin(), ms.end());
    state.counters[std::string(name) + "_median_ms"] = Median(ms);
}

} // namespace

// Arguments: frame width, height, gamma x 100.
static void BM_DisplayFrameShown(benchmark::State &state)
{
    if (!qorbench::GuiReady())
    {
        state.SkipWithError("no display");
        return;
    }
    const int w = int(state.range(0)), h = int(state.range(1));
    const double gamma = double(state.range(2)) / 100.0;
    usImage frame;
    frame.CopyFrom(qorbench::StarField(w, h));
    frame.CalcStats();

    // The guider's default window size.
    wxFrame *top = new wxFrame(nullptr, wxID_ANY, "display bench");
    top->SetClientSize(640, 512);
    top->Show();
    qorbench::PumpFor(0.3);

    const int rounds = w * h > 2000000 ? 80 : 300;
    std::vector<double> before, after;
    wxImage *oldImg = nullptr, *newImg = nullptr;
    DisplayScratch scratch;
    DisplayPicture picture;
    for (auto _ : state)
    {
        for (int r = 0; r < rounds; r++)
        {
            wxSize win = top->GetClientSize();
            DisplayScale ds = ComputeDisplayScale(w, h, win.GetWidth(), win.GetHeight(), false, 1.0);

            auto t0 = SteadyClock::now();
            StretchRebuildingTable(frame, &oldImg, frame.FiltMin, frame.FiltMax, gamma);
            if (ds.resized)
                oldImg->Rescale(ds.width, ds.height, wxIMAGE_QUALITY_HIGH);
            Show(top, *oldImg);
            auto t1 = SteadyClock::now();
            const unsigned char *table = nullptr;
            if (ReduceFrameForDisplay(frame, ds, frame.FiltMin, frame.FiltMax, gamma, scratch, &table))
                picture.SetGrey(scratch.averaged.Pixels, table, ds.width, ds.height, win);
            else
            {
                RenderFrameForDisplay(frame, ds, frame.FiltMin, frame.FiltMax, gamma, scratch, &newImg);
                picture.Set(*newImg, win);
            }
            {
                wxClientDC dc(top);
                picture.Paint(dc);
            }
            auto t2 = SteadyClock::now();

            before.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            after.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
            qorbench::PumpFor(0.0);
        }
        state.SetIterationTime(Median(after) / 1000.0);
    }
    Report(state, "before", before);
    Report(state, "after", after);
    state.counters["after_pct_of_1s"] = Median(after) / 10.0;
    delete oldImg;
    delete newImg;
    top->Destroy();
    qorbench::PumpFor(0.1);
}
BENCHMARK(BM_DisplayFrameShown)
    ->ArgNames({"w", "h", "gamma"})
    ->Args({1280, 960, 100})
    ->Args({1280, 960, 50})
    ->Args({3096, 2080, 100})
    ->Args({3096, 2080, 50})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
