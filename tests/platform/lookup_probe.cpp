// The probe libraries of the module look-up's tests. Built plain, a library
// that exports lookupProbeInLibrary and depends on the probe dependency;
// built with LOOKUP_PROBE_DEPENDENCY, that dependency, which exports
// lookupProbeInDependency.
#if defined(LOOKUP_PROBE_DEPENDENCY)

extern "C" __attribute__((visibility("default"))) int lookupProbeInDependency()
{
    return 7;
}

#else

extern "C" int lookupProbeInDependency();

extern "C" __attribute__((visibility("default"))) int lookupProbeInLibrary()
{
    return 42;
}

// Keeps the dependency needed by every library built from this source.
extern "C" __attribute__((visibility("default"))) int lookupProbeThroughDependency()
{
    return lookupProbeInDependency();
}

#endif
