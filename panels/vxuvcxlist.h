#pragma once
// The UVCX-series device list as the panel column sees it: the records and
// the one list object of the driver.

#include "camera/vxuvcxcamera.h"
