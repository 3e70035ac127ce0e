/*
 * Defines the shared object pointers, each null until something assigns it.
 */
#include "core/globals.h"

MyFrame *pFrame = nullptr;
GuideCamera *pCamera = nullptr;
Mount *pMount = nullptr;
Mount *pSecondaryMount = nullptr;
Scope *pPointingSource = nullptr;
