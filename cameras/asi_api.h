// The ZWO ASI camera library as this program calls it: the records it passes, written from the
// fields the driver reads, and the table of its entries. The layouts are our own; a library
// built against other ones is not compatible.
#pragma once

extern "C" {

struct AsiCameraInfo
{
    char Name[64];
    int CameraID;
    long MaxHeight;
    long MaxWidth;
    double PixelSize; // micrometres
};

struct AsiControlCaps
{
    char Name[64];
    long MaxValue;
    long MinValue;
    long DefaultValue;
    int IsAutoSupported;
    int IsWritable;
    int ControlType;
};

} // extern "C"

enum AsiControlType
{
    ASI_GAIN = 0,
    ASI_EXPOSURE = 1,
    ASI_BANDWIDTHOVERLOAD = 6,
};

enum
{
    ASI_IMG_Y8 = 3, // 8-bit mono frames
};

// Every entry answers 0 for success unless it returns a count.
struct AsiApi
{
    int (*GetNumOfConnectedCameras)();
    int (*GetCameraProperty)(AsiCameraInfo *info, int index);
    int (*OpenCamera)(int camera);
    int (*CloseCamera)(int camera);
    int (*GetNumOfControls)(int camera, int *count);
    int (*GetControlCaps)(int camera, int index, AsiControlCaps *caps);
    int (*GetControlValue)(int camera, int controlType, long *value, int *isAuto);
    int (*SetControlValue)(int camera, int controlType, long value, int isAuto);
    int (*SetROIFormat)(int camera, int width, int height, int bin, int imageType);
    int (*SetStartPos)(int camera, int x, int y);
    int (*StartVideoCapture)(int camera);
    int (*StopVideoCapture)(int camera);
    int (*GetVideoData)(int camera, unsigned char *buffer, long size, int waitMs);
    int (*PulseGuideOn)(int camera, int direction);
    int (*PulseGuideOff)(int camera, int direction);
};
