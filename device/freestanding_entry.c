/* A program with no C library at all around the device decoder: it links
 * only when the decoder needs nothing from outside (no memcpy, no division
 * helpers). Its size is the decoder's code size. */
#define TAVREL_DEVICE_IMPLEMENTATION
#include "tavrel_device.h"

static void row_sink(void* ctx, int32_t y, const uint8_t* row, size_t bytes)
{
    (void)ctx;
    (void)y;
    (void)row;
    (void)bytes;
}

void tavrel_device_entry(const uint8_t* data, size_t len, uint8_t* pixels);
void tavrel_device_entry(const uint8_t* data, size_t len, uint8_t* pixels)
{
    tavrel_dev_info info;
    if (tavrel_dev_info_of(data, len, &info) != 0)
        return;
    (void)tavrel_dev_error_name(tavrel_dev_decode(data, len, pixels, 4));
    (void)tavrel_dev_decode_frame(data, len, 1, pixels, 4);
    (void)tavrel_dev_decode_rows(data, len, pixels, row_sink, 0);
}
