// A module that loads like any library but exports no createPlugin.
extern "C" __attribute__((visibility("default"))) int notAPluginVersion()
{
    return 1;
}
