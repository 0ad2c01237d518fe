#!/usr/bin/env bash
# Makes a demo installation of the server in a directory:
#   demo/make-install.sh <target dir>
# Copies the templates of demo/install, fills in the absolute installation
# path, makes the log directory and writes <target dir>/registry.ini, the
# registry store that names the installation. Run the server with
#   VORN_REGISTRY_FILE=<target dir>/registry.ini vornOPCServer
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 <target dir>" >&2
  exit 2
fi

source_dir="$(cd "$(dirname "$0")/install" && pwd)"
mkdir -p "$1"
target="$(cd "$1" && pwd)"

case "$target" in
  *$'\n'*|*$'\r'*) echo "make-install: the target path must not contain a line break" >&2; exit 2 ;;
esac

cp -R "$source_dir/." "$target/"
mkdir -p "$target/log"

# The path goes into the ini file literally: escape what sed's replacement treats specially.
escaped="$(printf '%s' "$target" | sed -e 's/[\\&|]/\\&/g')"
sed -e "s|@INSTALL_DIR@|$escaped|g" "$source_dir/vornOPCServer.ini" > "$target/vornOPCServer.ini"

cat > "$target/registry.ini" <<REGISTRY
[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]
initQMA_QMB_QCR_Svr_DA30=$target
REGISTRY

echo "installed in $target"
echo "run: VORN_REGISTRY_FILE=$target/registry.ini vornOPCServer"
