// The adapter library's entries as the loader binds them ("<stem>_ord<N>"), each one noting its
// ordinal; the fake_gpusb_* functions let a test read the calls and choose whether the adapter
// is present. Every entry returns a byte; only ordinal 1's answer means anything.
#include <cstddef>

namespace {
int s_calls[4096];
int s_count = 0;
unsigned char s_present = 1;

unsigned char Note(int ordinal)
{
    if (s_count < (int)(sizeof(s_calls) / sizeof(s_calls[0])))
        s_calls[s_count++] = ordinal;
    return 1;
}
} // namespace

extern "C" {

unsigned char ShoestringGPUSB_DLL_ord1()
{
    Note(1);
    return s_present;
}

#define FAKE_ORDINAL(n)                                                                            \
    unsigned char ShoestringGPUSB_DLL_ord##n() { return Note(n); }
FAKE_ORDINAL(2)
FAKE_ORDINAL(4)
FAKE_ORDINAL(6)
FAKE_ORDINAL(8)
FAKE_ORDINAL(10)
FAKE_ORDINAL(12)
FAKE_ORDINAL(13)
FAKE_ORDINAL(14)
FAKE_ORDINAL(15)
FAKE_ORDINAL(16)
#undef FAKE_ORDINAL

void fake_gpusb_reset()
{
    s_count = 0;
    s_present = 1;
}

void fake_gpusb_set_present(unsigned char present)
{
    s_present = present;
}

// Copies up to `max` recorded ordinals into `out`; returns how many calls there were.
int fake_gpusb_calls(int *out, int max)
{
    for (int i = 0; i < s_count && i < max; ++i)
        out[i] = s_calls[i];
    return s_count;
}

} // extern "C"
