#!/usr/bin/env bash
# Signing of the release files by tools/sign.sh: with a throw-away
# certificate made here (PEM certificate and key, and a password-protected
# PKCS#12 file) the signatures verify with osslsigncode; without a
# certificate the file stays as it was and the script says so; a
# configuration that cannot sign fails and leaves the file untouched; the
# installer script signs the installer it writes through its signing hook.
#
#   signing-test.sh SOURCE_DIR PROGRAM_EXE VERSION
set -euo pipefail
exec </dev/null

src=$1
program=$2
version=$3
sign=$src/tools/sign.sh

scratch=$(mktemp -d "${TMPDIR:-/tmp}/depotwarden-signing-test.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
cd "$scratch"

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Runs sign.sh on a fresh copy of the program with only the given settings
# in the environment; leaves the copy in $1 and the output in $1.log.
sign_copy() {
  local file=$1
  shift
  cp -f -- "$program" "$file"
  rc=0
  env -u DEPOTWARDEN_SIGN_CERT -u DEPOTWARDEN_SIGN_KEY -u DEPOTWARDEN_SIGN_PASSWORD \
    -u DEPOTWARDEN_SIGN_PASSWORD_FILE -u DEPOTWARDEN_SIGN_TIMESTAMP_URL \
    "$@" bash "$sign" "$file" >"$file.log" 2>&1 || rc=$?
}

verifies() {
  osslsigncode verify -in "$1" -CAfile "$scratch/cert.pem" >"$1.verify" 2>&1 &&
    grep -q '^Signature verification: ok' "$1.verify" &&
    grep -q 'Subject: /CN=Depotwarden test signing' "$1.verify"
}

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=Depotwarden test signing" -addext "extendedKeyUsage=codeSigning" >openssl.log 2>&1
openssl pkcs12 -export -in cert.pem -inkey key.pem -out cert.pfx -passout pass:'pa$$ word' >>openssl.log 2>&1
printf '%s\n' 'pa$$ word' >password.txt

# No certificate: unchanged, and said so.
sign_copy unsigned.exe
if ((rc != 0)); then fail "without a certificate sign.sh exits with $rc"; fi
if ! cmp -s unsigned.exe "$program"; then fail "without a certificate the file changed"; fi
if ! grep -q 'no certificate configured.*unsigned.exe stays unsigned' unsigned.exe.log; then
  fail "without a certificate sign.sh does not say so: $(cat unsigned.exe.log)"
fi

# Configurations that sign.
sign_copy pem.exe DEPOTWARDEN_SIGN_CERT="$scratch/cert.pem" DEPOTWARDEN_SIGN_KEY="$scratch/key.pem"
if ((rc != 0)) || ! verifies pem.exe; then fail "PEM certificate and key: rc $rc, $(cat pem.exe.log pem.exe.verify 2>/dev/null)"; fi
sign_copy pfx.exe DEPOTWARDEN_SIGN_CERT="$scratch/cert.pfx" DEPOTWARDEN_SIGN_PASSWORD='pa$$ word'
if ((rc != 0)) || ! verifies pfx.exe; then fail "PKCS#12 with password: rc $rc, $(cat pfx.exe.log pfx.exe.verify 2>/dev/null)"; fi
sign_copy pfxfile.exe DEPOTWARDEN_SIGN_CERT="$scratch/cert.pfx" DEPOTWARDEN_SIGN_PASSWORD_FILE="$scratch/password.txt"
if ((rc != 0)) || ! verifies pfxfile.exe; then fail "PKCS#12 with password file: rc $rc, $(cat pfxfile.exe.log pfxfile.exe.verify 2>/dev/null)"; fi
# The password never appears on a command line.
if grep -rq 'pa\$\$ word' ./*.log; then fail "the password shows in sign.sh's output"; fi

# Configurations that cannot sign: an error, and the file as it was.
while IFS='|' read -r what settings; do
  # shellcheck disable=SC2086
  sign_copy bad.exe $settings
  if ((rc == 0)); then fail "$what: sign.sh succeeds"; fi
  if ! cmp -s bad.exe "$program"; then fail "$what: the file changed"; fi
done <<CASES
wrong PKCS#12 password|DEPOTWARDEN_SIGN_CERT=$scratch/cert.pfx DEPOTWARDEN_SIGN_PASSWORD=wrong
certificate without its key|DEPOTWARDEN_SIGN_CERT=$scratch/cert.pem
missing certificate file|DEPOTWARDEN_SIGN_CERT=$scratch/none.pem DEPOTWARDEN_SIGN_KEY=$scratch/key.pem
CASES

# The installer script's signing hook signs the installer it writes.
cp -f -- "$program" depotwarden.exe
printf '#!/usr/bin/env bash\nexport DEPOTWARDEN_SIGN_CERT=%q DEPOTWARDEN_SIGN_KEY=%q\nexec bash %q "$@"\n' \
  "$scratch/cert.pem" "$scratch/key.pem" "$sign" >sign-hook.sh
if ! makensis -V2 -WX "-DVERSION=$version" "-DEXE=$scratch/depotwarden.exe" "-DREADME=$src/README.md" \
  "-DLICENSE=$src/LICENSE" "-DICON=$src/src/res/icons/depotwarden.ico" "-DOUTFILE=$scratch/dw-installer.exe" \
  "-DSIGN_COMMAND=bash \"$scratch/sign-hook.sh\"" "$src/installer/depotwarden.nsi" >makensis.log 2>&1; then
  fail "makensis with the signing hook: $(cat makensis.log)"
elif ! verifies dw-installer.exe; then
  fail "the installer is not signed: $(cat makensis.log dw-installer.exe.verify 2>/dev/null)"
elif (($(grep -c '^sign: signed' makensis.log) != 2)); then
  fail "the hook did not sign both the uninstaller and the installer: $(cat makensis.log)"
fi

if ((failures > 0)); then
  echo "$failures signing check(s) failed" >&2
  exit 1
fi
echo "signing: all checks passed"
