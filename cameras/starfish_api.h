// The Fishcamp Starfish client library ("fcStarfish") as this program calls it: its functions
// bound as C symbols, in the order they are looked up. Every call that takes a camera number
// takes it first. The argument types are our own; a library built with others is not
// compatible.
#pragma once

struct StarfishApi
{
    void (*init)();
    int (*FindCameras)(); // the number of cameras found
    bool (*haveCamera)();
    void (*close)();
    int (*setReadMode)(int camera, int readMode, int dataFormat); // non-zero on error
    bool (*getTECInPowerOK)(int camera);
    void (*setTemperature)(int camera, int degrees);
    void (*setRegister)(int camera, int reg, int value);
    int (*setRoi)(int camera, int left, int top, int right, int bottom); // non-zero on error
    void (*setIntegrationTime)(int camera, int ms);
    int (*startExposure)(int camera); // non-zero on error
    int (*getState)(int camera);      // 0 when idle
    int (*abortExposure)(int camera); // non-zero on error
    void (*getRawFrame)(int camera, int rows, int columns, unsigned short *pixels);
    int (*pulseRelay)(int camera, int relay, int onMs, int offMs, bool repeat); // non-zero on error
};
