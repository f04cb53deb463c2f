/* The device decoder's one implementation in the test programs, compiled as C. */
#define TAVREL_DEVICE_IMPLEMENTATION
#include "tavrel_device.h"
