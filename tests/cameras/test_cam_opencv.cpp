#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "cameras/cam_opencv.h"
#include "cameras/webcam_stack.h"
#include "core/clock.h"
#include "core/usimage.h"
#include "support/fixture.h"

namespace {

// One scripted read: a frame, or a failure; each read takes `intervalMs` of the fake clock.
struct ScriptedRead
{
    cv::Mat frame; // empty: the read gives an empty frame
    bool ok = true;
};

struct SourceScript
{
    std::deque<ScriptedRead> reads;
    cv::Mat repeat; // given once the script is used up
    int intervalMs = 40;
    int opens = 0;
    int releases = 0;
    int lastIndex = -1;
    bool openable = true;
    int framesRead = 0;
};

class FakeSource : public OpenCVVideoSource
{
public:
    FakeSource(SourceScript &script, int index) : m_script(script)
    {
        m_script.lastIndex = index;
        m_open = script.openable;
        if (m_open)
            m_script.opens++;
    }
    bool IsOpened() override { return m_open; }
    bool Open(int index) override
    {
        m_script.lastIndex = index;
        m_open = m_script.openable;
        if (m_open)
            m_script.opens++;
        return m_open;
    }
    bool Read(cv::Mat &frame) override
    {
        qor::Clock().SleepMs(m_script.intervalMs);
        m_script.framesRead++;
        if (m_script.reads.empty())
        {
            frame = m_script.repeat.clone();
            return true;
        }
        ScriptedRead r = m_script.reads.front();
        m_script.reads.pop_front();
        frame = r.frame;
        return r.ok;
    }
    void Release() override
    {
        m_open = false;
        m_script.releases++;
    }

private:
    SourceScript &m_script;
    bool m_open;
};

class OpenCVWebcamTest : public qortest::QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        m_prevClock = qor::SetClock(&m_clock);
        m_prevFactory = SetOpenCVSourceFactory([this](int index) -> std::unique_ptr<OpenCVVideoSource> {
            return std::make_unique<FakeSource>(m_script, index);
        });
    }
    void TearDown() override
    {
        SetOpenCVSourceFactory(m_prevFactory);
        qor::SetClock(m_prevClock);
        QorTest::TearDown();
    }

    static cv::Mat Grey(int w, int h, int value) { return cv::Mat(h, w, CV_8UC1, cv::Scalar(value)); }

    qor::ManualClock m_clock;
    qor::ClockSource *m_prevClock = nullptr;
    OpenCVSourceFactory m_prevFactory;
    SourceScript m_script;
};

TEST(WebcamStack, AddsSaturatesAndNeverWritesPastTheImage)
{
    unsigned short dst[4] = {0, 100, 65500, 7};
    const unsigned char src[6] = {1, 2, 200, 3, 9, 9};
    EXPECT_EQ(StackGreyFrame(dst, 3, src, 6), 1u + 2u + 200u); // only what fits is added and totalled
    EXPECT_EQ(dst[0], 1);
    EXPECT_EQ(dst[1], 102);
    EXPECT_EQ(dst[2], 65535); // saturates, does not wrap to 164
    EXPECT_EQ(dst[3], 7);     // past the image: untouched
    EXPECT_EQ(StackGreyFrame(dst, 4, src, 2), 3u); // a smaller frame fills only its pixels
    EXPECT_EQ(dst[2], 65535);
}

TEST_F(OpenCVWebcamTest, ConnectPicksTheDeviceAndReopensAfterDisconnect)
{
    std::unique_ptr<GuideCamera> second(CameraFactory("OpenCV webcam 2"));
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->HasNonGuiCapture());
    EXPECT_EQ(second->Name, "OpenCV");
    EXPECT_FALSE(second->Connect());
    EXPECT_EQ(m_script.lastIndex, 1);
    EXPECT_TRUE(second->Connected);
    EXPECT_FALSE(second->Disconnect());
    EXPECT_FALSE(second->Connected);
    EXPECT_EQ(m_script.releases, 1);
    EXPECT_FALSE(second->Connect()); // the same object is opened again
    EXPECT_EQ(m_script.opens, 2);

    std::unique_ptr<GuideCamera> first(CameraFactory("OpenCV webcam 1"));
    EXPECT_FALSE(first->Connect());
    EXPECT_EQ(m_script.lastIndex, 0);

    m_script.openable = false;
    Camera_OpenCVClass closed(0);
    EXPECT_TRUE(closed.Connect());
    EXPECT_FALSE(closed.Connected);
    EXPECT_TRUE(ReadDebugLog().Contains("->!pCapDev->isOpened()"));
    usImage img;
    EXPECT_TRUE(closed.Capture(100, img, false));
}

TEST_F(OpenCVWebcamTest, StacksTheFramesOfTheExposureAndSaturates)
{
    Camera_OpenCVClass cam(0);
    ASSERT_FALSE(cam.Connect());
    m_script.intervalMs = 40;
    m_script.repeat = Grey(8, 6, 10);
    usImage img;
    cam.UseSubframes = true;
    // 1 sizing read, then reads while under 400 ms: the sizing read ends at 40 ms, so reads end at
    // 80, 120, ..., 400: 9 frames stacked.
    ASSERT_FALSE(cam.Capture(400, img, wxRect(1, 1, 2, 2), false));
    EXPECT_EQ(img.Size, wxSize(8, 6));
    EXPECT_TRUE(img.Subframe.IsEmpty());
    EXPECT_EQ(m_script.framesRead, 10);
    for (int i = 0; i < img.NPixels; i++)
        ASSERT_EQ(img.Pixels[i], 90) << i;

    // 300 frames of 255 would be 76500: clamps at 65535.
    m_script.intervalMs = 1;
    m_script.repeat = Grey(8, 6, 255);
    ASSERT_FALSE(cam.Capture(301, img, false));
    EXPECT_EQ(img.Pixels[0], 65535);
    EXPECT_EQ(img.Pixels[img.NPixels - 1], 65535);

    // Shorter than one read: zeros, and success.
    m_script.intervalMs = 50;
    ASSERT_FALSE(cam.Capture(20, img, false));
    EXPECT_EQ(img.Pixels[0], 0);
}

TEST_F(OpenCVWebcamTest, ColourFramesAreConvertedToGrey)
{
    Camera_OpenCVClass cam(0);
    ASSERT_FALSE(cam.Connect());
    m_script.intervalMs = 10;
    m_script.repeat = cv::Mat(2, 3, CV_8UC3, cv::Scalar(50, 50, 50));
    usImage img;
    ASSERT_FALSE(cam.Capture(15, img, false)); // sizing read, then one stacked
    EXPECT_EQ(img.Size, wxSize(3, 2));
    EXPECT_EQ(img.Pixels[5], 50);
}

TEST_F(OpenCVWebcamTest, FailedOrEmptyOrResizedReadsFailTheCaptureWithoutDisconnecting)
{
    struct Case
    {
        const char *name;
        std::deque<ScriptedRead> reads;
    };
    const std::vector<Case> cases = {
        {"failed first read", {{Grey(4, 4, 1), false}}},
        {"empty first frame", {{cv::Mat(), true}}},
        {"failed later read", {{Grey(4, 4, 1), true}, {Grey(4, 4, 1), true}, {Grey(4, 4, 1), false}}},
        {"empty later frame", {{Grey(4, 4, 1), true}, {cv::Mat(), true}}},
        {"larger frame mid-exposure", {{Grey(4, 4, 1), true}, {Grey(4, 4, 1), true}, {Grey(16, 16, 200), true}}},
        {"smaller frame mid-exposure", {{Grey(4, 4, 1), true}, {Grey(2, 2, 200), true}}},
    };
    for (const Case &c : cases)
    {
        Camera_OpenCVClass cam(0);
        ASSERT_FALSE(cam.Connect());
        m_script.reads = c.reads;
        m_script.repeat = Grey(4, 4, 1);
        usImage img;
        EXPECT_TRUE(cam.Capture(1000, img, false)) << c.name;
        EXPECT_TRUE(cam.Connected) << c.name;
        if (img.Pixels)
        {
            EXPECT_EQ(img.NPixels, 16) << c.name; // never resized to the odd frame
        }
    }
    EXPECT_TRUE(ReadDebugLog().Contains("webcam frame size changed from 4x4 to 16x16"));
}

TEST_F(OpenCVWebcamTest, ReadsAVideoThroughOpenCV)
{
    // A small motion-JPEG file through OpenCV's own writer and reader: the same reads and grey
    // conversion a webcam's frames take.
    std::string path = std::string(TempPath("clip.avi").utf8_str());
    {
        cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                               cv::Size(32, 24), true);
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 20; i++)
            writer.write(cv::Mat(24, 32, CV_8UC3, cv::Scalar(100, 100, 100)));
    }
    // Each read takes 10 ms of the fake clock, as frames at 100 per second would.
    class Paced : public OpenCVVideoSource
    {
    public:
        explicit Paced(std::unique_ptr<OpenCVVideoSource> inner) : m_inner(std::move(inner)) {}
        bool IsOpened() override { return m_inner->IsOpened(); }
        bool Open(int index) override { return m_inner->Open(index); }
        bool Read(cv::Mat &frame) override
        {
            qor::Clock().SleepMs(10);
            return m_inner->Read(frame);
        }
        void Release() override { m_inner->Release(); }

    private:
        std::unique_ptr<OpenCVVideoSource> m_inner;
    };
    SetOpenCVSourceFactory([path](int) { return std::make_unique<Paced>(NewOpenCVFileSource(path)); });
    Camera_OpenCVClass cam(0);
    ASSERT_FALSE(cam.Connect());
    usImage img;
    // The sizing read ends at 10 ms; reads ending at 20, 30, 40 and 50 ms are stacked.
    ASSERT_FALSE(cam.Capture(45, img, false));
    EXPECT_EQ(img.Size, wxSize(32, 24));
    EXPECT_NEAR(img.Pixels[0], 400, 12); // four frames of about 100 after compression
    EXPECT_NEAR(img.Pixels[img.NPixels - 1], 400, 12);
    // The file runs out: a failed read fails the capture.
    EXPECT_TRUE(cam.Capture(1000, img, false));
    EXPECT_FALSE(cam.Disconnect());
}

} // namespace
