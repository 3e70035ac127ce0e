// The event server's JSON road: one request parsed per client line, one event built per frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "core/point.h"
#include "server/json_parser.h"
#include "server/json_writer.h"

// One parser serves every pass, so the figure is for a reused parser, not for building a new one
// each time.
static void BM_ParseGuideRequest(benchmark::State &state)
{
    static const char request[] =
        R"({"method":"guide","params":[{"pixels":1.5,"time":10,"timeout":60},false],"id":42})";
    char buf[sizeof(request)];
    JsonParser parser;
    for (auto _ : state)
    {
        // Each pass needs the original text back, and sizeof counts the closing null, so the
        // terminator is restored too. The copy is inside the timed loop and is part of the result.
        memcpy(buf, request, sizeof(request)); // the parse decodes in place
        bool ok = parser.Parse(buf);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(parser.Root());
    }
}
BENCHMARK(BM_ParseGuideRequest);

static void BM_BuildGuideStepEvent(benchmark::State &state)
{
    // Counts up across passes, so the Frame number gains digits in a long run while the other
    // fields keep their values.
    int frame = 0;
    for (auto _ : state)
    {
        JsonObjectBuilder ev = JsonEventHeader("GuideStep", 1);
        ev << JsonField("Frame", ++frame) << JsonField("Time", JsonFixed{12.345, 3}) << JsonField("Mount", "On-camera")
           << JsonField("dx", JsonFixed{0.123, 3}) << JsonField("dy", JsonFixed{-0.456, 3})
           << JsonField("RADistanceRaw", JsonFixed{0.2, 3}) << JsonField("DECDistanceRaw", JsonFixed{-0.3, 3})
           << JsonField("RADistanceGuide", JsonFixed{0.1, 3}) << JsonField("DECDistanceGuide", JsonFixed{-0.2, 3})
           << JsonField("RADuration", 120) << JsonField("RADirection", "East") << JsonField("StarMass", JsonFixed{45678.9, 0})
           << JsonField("SNR", JsonFixed{23.45, 2}) << JsonField("AvgDist", JsonFixed{0.31, 2});
        // Close is called inside the loop, so finishing the object is timed with building it, and
        // using its size keeps the work from being optimised away.
        benchmark::DoNotOptimize(ev.Close().size());
    }
}
BENCHMARK(BM_BuildGuideStepEvent);
