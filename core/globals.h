// The program-wide objects. Each owner's header includes this; the pointers are all defined
// in globals.cpp so their initialisation order is fixed. The debug log (`Debug`) and the
// settings store (`pConfig`) are declared in their own headers.
#pragma once

class MyFrame;
class GuideCamera;
class Mount;
class Scope;

extern MyFrame *pFrame;              // the main frame; null before it is built and after it is gone
extern GuideCamera *pCamera;         // the current camera, or null
extern Mount *pMount;                // the primary guiding output (the AO when there is one)
extern Mount *pSecondaryMount;       // the telescope behind an AO, else null
extern Scope *pPointingSource;       // the mount that reports where the telescope points, or null
