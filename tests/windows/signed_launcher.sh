#!/usr/bin/env bash
# A built launcher signed afterwards with Authenticode: the signature verifies, covers the product
# data section, and the signed launcher still runs and still lists. The certificate is made here
# and thrown away.
# Usage: signed_launcher.sh <wine loader> <launcher.exe> <skorva-pack> <objdump>  (WINEPREFIX set by ctest)
set -u
wine=$1 launcher=$2 pack=$3 objdump=$4
work=$(mktemp -d)
target="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/SkorvaTests/signed"
trap 'rm -rf "$work" "$target"' EXIT
fail() { echo "$*"; exit 1; }

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Skorva test signer" \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1 || fail "openssl cannot make a certificate"
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Skorva test" -h sha256 \
  -in "$launcher" -out "$work/signed.exe" >"$work/sign.txt" 2>&1 || { cat "$work/sign.txt"; fail "signing failed"; }
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed.exe" >"$work/verify.txt" 2>&1 ||
  { cat "$work/verify.txt"; fail "the signed launcher does not verify"; }

# One byte of the product data section changed: the signature no longer verifies.
offset=$("$objdump" -h "$work/signed.exe" | awk '$2 == ".skorva" { print $6 }')
[ -n "$offset" ] || fail "no .skorva section in the signed launcher"
offset=$((16#$offset))
cp "$work/signed.exe" "$work/tampered.exe"
printf 'X' | dd of="$work/tampered.exe" bs=1 seek=$((offset + 100)) conv=notrunc status=none
if osslsigncode verify -CAfile "$work/cert.pem" -in "$work/tampered.exe" >/dev/null 2>&1; then
  fail "a changed product data section still verifies"
fi

rm -rf "$target"
for start in first second; do
  TEST_CHILD_QUIET=1 TEST_CHILD_EXIT=7 "$wine" "$work/signed.exe" >"$work/out.txt" 2>&1
  status=$?
  [ "$status" = 7 ] || { cat "$work/out.txt"; fail "$start start: exit status $status, expected the child's 7"; }
  [ -f "$target/app.exe" ] || fail "$start start: nothing unpacked into $target"
done

"$pack" list "$launcher" >"$work/unsigned.list" || fail "list cannot read the unsigned launcher"
"$pack" list "$work/signed.exe" >"$work/signed.list" || fail "list cannot read the signed launcher"
[ -s "$work/signed.list" ] || fail "list shows nothing"
cmp -s "$work/unsigned.list" "$work/signed.list" || fail "list shows other entries once signed"
echo "signed launcher: verifies, runs, lists"
