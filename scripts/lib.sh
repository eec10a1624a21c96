# Shared by the project's scripts. Installs what is missing, as root, with apt-get.
ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config zlib1g-dev libisal-dev libssl-dev libgtest-dev libgmock-dev
                qt6-base-dev qt6-translations-l10n libgl-dev fonts-dejavu-core fonts-liberation
                xvfb xdotool   # the end-to-end tests run the installer in a virtual X server
                openssl osslsigncode  # the guides' signing commands, which the tests run as written
                locales)       # the number and start-up tests run under a Spanish locale too

# Generates the Spanish locale es_ES.UTF-8 when the system lacks it: the tests read numbers and
# start the installer under a locale whose decimal separator is a comma.
ensure_spanish_locale() {
  if locale -a 2>/dev/null | grep -qi '^es_ES\.utf-\?8$'; then
    return
  fi
  echo "Generating the locale es_ES.UTF-8"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo localedef -i es_ES -f UTF-8 es_ES.UTF-8
}

# Lists the tests that GoogleTest skipped in the last ctest run of build directory $1, with the
# reason each gave. A program run as one ctest entry (under Wine) passes with skipped tests inside,
# so they are found in the tests' own output.
report_skipped_tests() {
  local log="$1/Testing/Temporary/LastTest.log"
  [ -f "$log" ] || return 0
  local skipped
  skipped="$(awk '
    { sub(/\r$/, "") }
    / Skipped$/ { getline; sub(/\r$/, ""); reason = $0; next }
    /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ {
      if (!($4 in seen)) { seen[$4] = 1; print "  " $4 (reason == "" ? "" : ": " reason) }
      reason = ""
    }' "$log")"
  if [ -n "$skipped" ]; then
    echo "Tests that did not run (skipped): $(grep -c . <<< "$skipped")"
    echo "$skipped"
  else
    echo "Tests that did not run (skipped): none"
  fi
}
