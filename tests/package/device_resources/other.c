/* A second file that includes the resources: it sees the same arrays. */
#include "play_resources.h"

const unsigned char* logo_seen_elsewhere(void);
const unsigned char* logo_seen_elsewhere(void)
{
    return logo;
}
