# shellcheck shell=bash
# What the set-up scripts share: sourced by scripts/setup, scripts/setup-sources,
# scripts/setup-lighthouse, scripts/fresh-root and scripts/summary, never run.

# sudo where this is not root; root runs the commands as they are
# shellcheck disable=SC2034 # used by the scripts that source this
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

# The address of a binary package's .deb in the configured archive, as apt would fetch it, or
# nothing where the archive has no such package. (Under pipefail, an apt that fails would end the
# script before its caller could say why.)
#   package_uri PACKAGE
package_uri() {
    apt-get download --print-uris "$1" 2>&1 | sed -n "s|^'\([^']*\)' .*|\1|p" || true
}

# whether the configured archive has a version of the package to install
#   has_candidate PACKAGE
has_candidate() {
    [ -n "$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: \([^(].*\)/\1/p')" ]
}

# Runs a command with its output sent to a log, shown, with the command, only when it fails,
# which ends the script. The log is the caller's file $log.
quietly() {
    if ! "$@" >"${log:?}" 2>&1; then
        echo "${0##*/}: \`$*\` failed; it said:" >&2
        tail -n 60 "$log" >&2
        exit 1
    fi
}
