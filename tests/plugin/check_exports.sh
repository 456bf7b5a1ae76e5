#!/usr/bin/env bash
# The native module exports the plug-in's boundary and nothing internal.
set -euo pipefail
module="$1"
symbols=$(nm -D --defined-only "$module" | awk '{print $3}' | c++filt)
status=0
for wanted in createPlugin getPluginName getPluginDescription getAuthor getHelpFile \
  "TalvenorPluginInterface::TalvenorPluginInterface()" \
  "TalvenorPluginInterface::TalvenorPluginInterface(TalvenorPluginInterface const&)" \
  "TalvenorPluginInterface::operator=(TalvenorPluginInterface const&)" \
  "vtable for TalvenorPluginInterface" \
  "Chromira::Chromira()" "Chromira::~Chromira()" "Chromira::execute()" "Chromira::isAvailable() const"; do
  if ! grep -qxF "$wanted" <<<"$symbols"; then
    echo "missing export: $wanted"; status=1
  fi
done
for internal in buildFunctionList functionName HostFunctions bindHost bindHostWith runTool \
  parseHexColor headerReportText numeric:: functionListText pluginDescription; do
  if grep -qF "$internal" <<<"$symbols"; then
    echo "internal name exported: $(grep -F "$internal" <<<"$symbols" | head -1)"; status=1
  fi
done
if grep -q "TalvenorPluginInterface(TalvenorPluginInterface&&)\|operator=(TalvenorPluginInterface&&)" <<<"$symbols"; then
  echo "move members exported"; status=1
fi
[ $status -eq 0 ] && echo "export list as expected"
exit $status
