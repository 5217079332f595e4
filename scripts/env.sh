# Sourced by the demo and the test command: a private, throw-away environment so that runs
# never touch the user's settings, log viewer or network.
ostiv_private_env() {
  local base
  base=$(mktemp -d "${TMPDIR:-/tmp}/ostiv-run.XXXXXX")
  chmod 700 "$base"
  mkdir -m 700 -p "$base/runtime" "$base/config" "$base/tmp"
  export XDG_RUNTIME_DIR="$base/runtime"
  export XDG_CONFIG_HOME="$base/config"
  export TMP="$base/tmp"
  export OSTIV_UDP_HOST=127.0.0.1
  export QTWEBENGINE_DISABLE_SANDBOX=1
  export ALSOFT_DRIVERS=null
  OSTIV_PRIVATE_BASE="$base"
}
