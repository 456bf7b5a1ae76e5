extern "C" __attribute__((visibility("default"))) int lookupProbeInLibrary()
{
    return 42;
}
