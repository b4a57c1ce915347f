#!/bin/sh
# The product as shipped reads no environment: its library holds none of
# the recorder's variables and imports nothing that reads one.
#   plugin_product.sh NM PLUGIN
set -eu
[ $# -eq 2 ] || { echo "usage: plugin_product.sh NM PLUGIN" >&2; exit 2; }
failed=0
if grep -a -o 'CARPLAY_RECORD[A-Z_]*' "$2" | sort -u | grep .; then
  echo "FAIL: $2 holds the recorder's variables above"
  failed=1
fi
if "$1" -D --undefined-only "$2" | awk '{ print $NF }' | grep -E 'getenv|qEnvironmentVariable|QProcessEnvironment|environ'; then
  echo "FAIL: $2 imports the readers of the environment above"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "$2 reads no environment"
exit "$failed"
