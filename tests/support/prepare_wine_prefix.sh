#!/usr/bin/env bash
# Prepares the Wine prefix of a test run (the test scripts call it once the prefix is
# up):
#   prepare_wine_prefix.sh <64-bit test build folder>
# - a test certificate authority and server certificates in $VORNIS_TEST_CA_DIR
#   (made once with the openssl command), the authority trusted in this prefix only;
#   the untrusted authority is never installed anywhere.
set -euo pipefail
build=$1
ca=${VORNIS_TEST_CA_DIR:?}
mkdir -p "$ca"
cd "$ca"

days=3650
subject() { echo "/O=Vornis tests/CN=$1"; }

if [ ! -f .done ]; then
  make_ca() {  # name, common name
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days $days \
      -keyout "$1.key" -out "$1.pem" -subj "$(subject "$2")" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      2>/dev/null
  }
  make_server() {  # name, signing CA, subjectAltName
    openssl req -newkey rsa:2048 -nodes -sha256 -keyout "$1.key" -out "$1.csr" \
      -subj "$(subject "$1")" 2>/dev/null
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' "$3" > "$1.ext"
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days $days \
      -sha256 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
  }
  make_ca ca "Vornis Test CA"
  make_ca untrusted-ca "Vornis Untrusted Test CA"
  make_server localhost ca "DNS:localhost,IP:127.0.0.1"
  make_server wrongname ca "DNS:wrong.example"
  make_server untrusted untrusted-ca "DNS:localhost,IP:127.0.0.1"
  touch .done
fi

"$WINE_LOADER" "$build/bin/install_root_cert.exe" "Z:${ca//\//\\}\\ca.pem" </dev/null
