// The drivers that smooth or resample their frames: a dark and a light with the same hot pixel,
// both taken through the camera's own capture, give a flat frame; so does a defect map found on
// that dark. The fake libraries deliver a flat frame with one hot pixel when asked.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "cameras/cam_atik.h"
#include "cameras/cam_sac42.h"
#include "cameras/cam_sspiag.h"
#include "cameras/cam_starshootdsci.h"
#include "cameras/cam_sxv.h"
#include "cameras/vendor_fixture.h"
#include "core/defect_map.h"
#include "core/usimage.h"
#include "core/worker_thread.h"

namespace {

struct SmoothingCase
{
    const char *name;
    const char *library;
    // Prepares the fake library (after its reset) and makes the camera.
    std::function<GuideCamera *(FakeControl &)> make;
    // Background and hot pixel of the dark; the light is `step` brighter everywhere.
    int darkFlat, darkHot, step;
};

void PrintTo(const SmoothingCase &c, std::ostream *os)
{
    *os << c.name;
}

template <typename Fn> Fn *Entry(FakeControl &fake, const std::string &library, const char *name)
{
    return Bind<Fn>(fake.lib, library, name);
}

GuideCamera *SxCamera(FakeControl &fake, float pixelWidth, float pixelHeight)
{
    Entry<void(int, int, int, float, float, int)>(fake, "SXUSB.dll", "fake_sxusb_add_camera")(0x89, 40, 30, pixelWidth,
                                                                                              pixelHeight, 0);
    return new Camera_SXVClass;
}

const SmoothingCase CASES[] = {
    {"Atik colour", "ArtemisHSC.dll",
     [](FakeControl &fake) -> GuideCamera * {
         Entry<void(int, const char *, int)>(fake, "ArtemisHSC.dll", "fake_artemis_add_device")(0, "Atik 414EX", 1);
         Entry<void(int, int, int, int, int)>(fake, "ArtemisHSC.dll", "fake_artemis_set_camera")(60, 40, 0, 0, 0);
         return new Camera_Atik16Class(true, true);
     },
     100, 2100, 1000},
    {"SAC4-2", "FcApi.dll", [](FakeControl &) -> GuideCamera * { return new Camera_SAC42Class; }, 10, 150, 100},
    {"StarShoot DSCI", "DSCI", [](FakeControl &) -> GuideCamera * { return new Camera_StarShootDSCIClass; }, 100,
     2100, 1000},
    {"StarShoot PIAG", "astroDLLsspiag", [](FakeControl &) -> GuideCamera * { return new Camera_SSPIAGClass; }, 10,
     150, 100},
    {"Starlight Xpress, square pixels", "SXUSB.dll",
     [](FakeControl &fake) { return SxCamera(fake, 5.0f, 5.0f); }, 100, 2100, 1000},
    {"Starlight Xpress, resampled", "SXUSB.dll", [](FakeControl &fake) { return SxCamera(fake, 5.0f, 6.5f); }, 100,
     2100, 1000},
};

class DarkOrderTest : public VendorCameraTest, public ::testing::WithParamInterface<SmoothingCase>
{
protected:
    void SetUp() override
    {
        VendorCameraTest::SetUp();
        fake.Load(GetParam().library);
        if (std::string(GetParam().library) == "astroDLLsspiag")
            guide.Load("SSPIAGCAM.dll");
        camera.reset(GetParam().make(fake));
        ASSERT_TRUE(camera);
        ASSERT_FALSE(camera->Connect());
    }
    void TearDown() override
    {
        if (camera)
            camera->Disconnect();
        camera.reset();
        VendorCameraTest::TearDown();
    }

    // The next frames: `flat` with `hot` at (5, 4).
    void Deliver(int flat, int hot)
    {
        fake.Knob("flat", flat);
        fake.Knob("hot", hot);
        fake.Knob("hot_x", 5);
        fake.Knob("hot_y", 4);
    }

    static void ExpectFlat(const usImage &img, int value)
    {
        ASSERT_GT(img.NPixels, 0);
        int wrong = 0;
        for (int i = 0; i < img.NPixels; ++i)
            wrong += img.Pixels[i] != value;
        EXPECT_EQ(wrong, 0) << "pixel (5, 4) is " << img.Pixel(5, 4) << ", (6, 5) is " << img.Pixel(6, 5);
    }

    FakeControl fake, guide;
    std::unique_ptr<GuideCamera> camera;
};

TEST_P(DarkOrderTest, TheDarkOfTheSameHotPixelLeavesTheLightFlat)
{
    const SmoothingCase &c = GetParam();
    WorkerInterruptScope scope(&interrupts);
    Deliver(c.darkFlat, c.darkHot);
    auto *dark = new usImage;
    ASSERT_FALSE(camera->Capture(500, *dark, false));
    camera->AddDarkFrame(dark);
    camera->SelectDarkFrame(500);

    Deliver(c.darkFlat + c.step, c.darkHot + c.step);
    usImage light;
    ASSERT_FALSE(camera->Capture(500, light, true));
    EXPECT_EQ(light.Size, dark->Size);
    ExpectFlat(light, c.step);
}

TEST_P(DarkOrderTest, TheDefectMapOfThatDarkLeavesTheLightFlat)
{
    const SmoothingCase &c = GetParam();
    WorkerInterruptScope scope(&interrupts);
    Deliver(c.darkFlat, c.darkHot);
    usImage dark;
    ASSERT_FALSE(camera->Capture(500, dark, false));
    // Every pixel the hot one reached in the dark as the camera delivers it.
    auto *defects = new DefectMap;
    for (int y = 0; y < dark.Size.GetHeight(); ++y)
        for (int x = 0; x < dark.Size.GetWidth(); ++x)
            if (dark.Pixel(x, y) != c.darkFlat)
                defects->push_back(wxPoint(x, y));
    ASSERT_FALSE(defects->empty());
    camera->AttachDefectMap(defects);

    Deliver(c.darkFlat + c.step, c.darkHot + c.step);
    usImage light;
    ASSERT_FALSE(camera->Capture(500, light, true));
    ExpectFlat(light, c.darkFlat + c.step);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DarkOrderTest, ::testing::ValuesIn(CASES));

} // namespace
