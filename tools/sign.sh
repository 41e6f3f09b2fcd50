#!/usr/bin/env bash
# Signs Windows executables in place with osslsigncode (Authenticode,
# SHA-256) when a certificate is configured, and says so and leaves them
# unsigned when none is. The release build (cmake/Dist.cmake) runs it on the
# program, on the uninstaller inside the installer and on the installer.
#
#   tools/sign.sh [--label NAME] FILE...
#
# NAME is what the messages call the file (for temporary files, such as the
# uninstaller that makensis hands over).
#
# Configuration, from the environment:
#   DEPOTWARDEN_SIGN_CERT           certificate: a PKCS#12 file (.pfx, .p12)
#                                   holding certificate and key, or a PEM/DER
#                                   certificate (chain) with the key below
#   DEPOTWARDEN_SIGN_KEY            private key (PEM/DER) beside a certificate
#                                   that is not PKCS#12
#   DEPOTWARDEN_SIGN_PASSWORD_FILE  file whose first line is the password of
#                                   the key or the PKCS#12 file
#   DEPOTWARDEN_SIGN_PASSWORD       the password itself (read into a private
#                                   temporary file, never put on a command line)
#   DEPOTWARDEN_SIGN_TIMESTAMP_URL  time-stamping server; none when unset
#   DEPOTWARDEN_SIGN_NAME, DEPOTWARDEN_SIGN_URL
#                                   description and address in the signature
#                                   (default: Depotwarden and its home page)
# Exits non-zero when a configured signing fails, so that a release is never
# shipped unsigned by accident.
set -euo pipefail
exec </dev/null

say() {
  echo "sign: $*" >&2
}

label=""
if [[ ${1:-} == --label ]]; then
  label=${2:-}
  shift 2 || true
fi
if (($# == 0)); then
  echo "usage: $0 [--label NAME] FILE..." >&2
  exit 2
fi

name_of() {
  if [[ -n $label ]]; then
    printf '%s' "$label"
  else
    basename -- "$1"
  fi
}

cert=${DEPOTWARDEN_SIGN_CERT:-}
if [[ -z $cert ]]; then
  for file in "$@"; do
    say "no certificate configured (DEPOTWARDEN_SIGN_CERT); $(name_of "$file") stays unsigned"
  done
  exit 0
fi

if ! command -v osslsigncode >/dev/null 2>&1; then
  say "osslsigncode is not installed (tools/setup-debian.sh installs it)"
  exit 1
fi
if [[ ! -r $cert ]]; then
  say "cannot read the certificate $cert"
  exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/depotwarden-sign.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT

args=(sign -h sha256
  -n "${DEPOTWARDEN_SIGN_NAME:-Depotwarden}"
  -i "${DEPOTWARDEN_SIGN_URL:-https://depotwarden.org/}")
case ${cert,,} in
  *.pfx | *.p12)
    args+=(-pkcs12 "$cert")
    ;;
  *)
    key=${DEPOTWARDEN_SIGN_KEY:-}
    if [[ -z $key || ! -r $key ]]; then
      say "the certificate $cert needs its private key in DEPOTWARDEN_SIGN_KEY"
      exit 1
    fi
    args+=(-certs "$cert" -key "$key")
    ;;
esac

if [[ -n ${DEPOTWARDEN_SIGN_PASSWORD_FILE:-} ]]; then
  args+=(-readpass "$DEPOTWARDEN_SIGN_PASSWORD_FILE")
elif [[ -n ${DEPOTWARDEN_SIGN_PASSWORD:-} ]]; then
  (umask 077 && printf '%s\n' "$DEPOTWARDEN_SIGN_PASSWORD" >"$scratch/password")
  args+=(-readpass "$scratch/password")
fi
if [[ -n ${DEPOTWARDEN_SIGN_TIMESTAMP_URL:-} ]]; then
  args+=(-ts "$DEPOTWARDEN_SIGN_TIMESTAMP_URL")
fi

for file in "$@"; do
  if [[ ! -f $file ]]; then
    say "no such file: $file"
    exit 1
  fi
  out=$scratch/signed
  rm -f -- "$out"
  if ! osslsigncode "${args[@]}" -in "$file" -out "$out" >"$scratch/log" 2>&1; then
    cat "$scratch/log" >&2
    say "signing $(name_of "$file") failed"
    exit 1
  fi
  # In place, keeping the file's mode.
  cat -- "$out" >"$file"
  say "signed $(name_of "$file")"
done
