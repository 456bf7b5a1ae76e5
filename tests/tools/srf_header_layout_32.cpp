// Compiled for a 32-bit target only: the record's static layout checks apply
// there and must hold.
#include "tools/srf_header.h"
#include "plugin/host_services.h"

static_assert(sizeof(void*) == 4, "this check is meant for a 32-bit target");
static_assert(sizeof(SrfHeader) == 116, "host layout");
