#!/usr/bin/env bash
# Signs one Windows file in place (Authenticode, SHA-256) with osslsigncode:
#   QUORVEL_SIGN_PFX            the certificate and key, a PKCS#12 file
#   QUORVEL_SIGN_PASSWORD_FILE  a file holding its password, or
#   QUORVEL_SIGN_PASSWORD       the password itself
#   QUORVEL_SIGN_TIMESTAMP      a timestamp server's URL (RFC 3161), if any
# The password reaches osslsigncode through a file (-readpass), never its
# command line, where any user's `ps` would show it; from the environment it
# goes into a file only this user can read, removed on the way out.
# Used by cmake/windows_pack.cmake (the exe) and makensis (the uninstaller and
# the installer). Usage: windows-sign.sh FILE
set -euo pipefail
file=${1:?usage: windows-sign.sh FILE}
fail() { echo "signing $(basename "$file"): $*" >&2; exit 1; }

pfx=${QUORVEL_SIGN_PFX:-}
[ -n "$pfx" ] || fail "QUORVEL_SIGN_PFX is not set: name the .pfx (PKCS#12) file to sign with"
[ -f "$pfx" ] && [ -r "$pfx" ] || fail "cannot read the certificate '$pfx' named by QUORVEL_SIGN_PFX"
command -v osslsigncode >/dev/null || fail "osslsigncode is missing: apt-get install osslsigncode"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "${QUORVEL_SIGN_PASSWORD_FILE:-}" ]; then
    [ -r "$QUORVEL_SIGN_PASSWORD_FILE" ] ||
        fail "cannot read the password file '$QUORVEL_SIGN_PASSWORD_FILE' named by QUORVEL_SIGN_PASSWORD_FILE"
    password=$QUORVEL_SIGN_PASSWORD_FILE
elif [ -n "${QUORVEL_SIGN_PASSWORD+set}" ]; then
    password=$work/password
    # printf is the shell's own: the password is never an argument of a program.
    (umask 077 && printf '%s' "$QUORVEL_SIGN_PASSWORD" >"$password")
else
    fail "no password: set QUORVEL_SIGN_PASSWORD_FILE to a file holding it (or QUORVEL_SIGN_PASSWORD)"
fi

timestamp=()
[ -z "${QUORVEL_SIGN_TIMESTAMP:-}" ] || timestamp=(-ts "$QUORVEL_SIGN_TIMESTAMP")
if ! osslsigncode sign -pkcs12 "$pfx" -readpass "$password" -h sha256 \
    -n Quorvel -i "${QUORVEL_SIGN_URL:-https://quorvel.org/}" "${timestamp[@]}" \
    -in "$file" -out "$work/signed" >"$work/log" 2>&1; then
    fail "osslsigncode failed (a wrong password, or not a PKCS#12 file?): $(tail -n 3 "$work/log")"
fi
mv -f "$work/signed" "$file"
echo "signed $(basename "$file")${timestamp:+ with a timestamp from $QUORVEL_SIGN_TIMESTAMP}"
