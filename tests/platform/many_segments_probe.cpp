// The probe functions of the many-segment shared object: probe n lies in a
// loaded segment of its own (many_segments_probe.ld) and returns n. Built
// without the C runtime's start files, so nothing but these is in it.
#define MANY_SEGMENTS_PROBE(n)                                                                               \
    extern "C" __attribute__((visibility("default"), section(".probe_segment_" #n))) int probeInSegment##n() \
    {                                                                                                        \
        return n;                                                                                            \
    }

MANY_SEGMENTS_PROBE(1)
MANY_SEGMENTS_PROBE(2)
MANY_SEGMENTS_PROBE(3)
MANY_SEGMENTS_PROBE(4)
MANY_SEGMENTS_PROBE(5)
MANY_SEGMENTS_PROBE(6)
MANY_SEGMENTS_PROBE(7)
MANY_SEGMENTS_PROBE(8)
MANY_SEGMENTS_PROBE(9)
MANY_SEGMENTS_PROBE(10)
MANY_SEGMENTS_PROBE(11)
MANY_SEGMENTS_PROBE(12)
MANY_SEGMENTS_PROBE(13)
MANY_SEGMENTS_PROBE(14)
MANY_SEGMENTS_PROBE(15)
MANY_SEGMENTS_PROBE(16)
MANY_SEGMENTS_PROBE(17)
MANY_SEGMENTS_PROBE(18)
MANY_SEGMENTS_PROBE(19)
MANY_SEGMENTS_PROBE(20)
