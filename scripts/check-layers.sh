#!/usr/bin/env bash
# Checks the layering of the native code (README, "Layout"):
#  - a folder includes only its own headers and those of the folders it
#    builds on (so the folders form no cycle and nothing points upward);
#  - the engine-free core of the shell (src/shell) includes nothing of its
#    GTK backend (src/shell/gtk), nor GTK, WebKit or GLib;
#  - operating-system headers appear only in src/platform and the backend.
# Prints every offending line and fails when there is one.
# Usage: scripts/check-layers.sh [source root]   (default: this repository)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# folder -> the folders whose headers it may include (besides its own).
declare -A builds_on=(
  [src/platform]=""
  [src/catalog]="platform"
  [src/detect]="platform catalog"
  [src/hub]="platform catalog detect"
  [src/installer]="platform catalog detect hub"
  [src/account]="platform"
  [src/shell]="platform"
  [src/shell/gtk]="platform shell"
  [config]="platform shell shell/gtk"
  [src/lib]="platform catalog detect hub installer account shell shell/gtk config lib"
)
# The include prefix of each folder.
prefix_of() {
  case $1 in
    src/*) echo "${1#src/}" ;;
    *) echo "$1" ;;
  esac
}

# Operating-system and window-system headers: only src/platform and the backend.
os_headers='unistd\.h|fcntl\.h|sys/[a-z_/]+\.h|poll\.h|dirent\.h|spawn\.h|pthread\.h|netinet/[a-z_]+\.h|arpa/[a-z_]+\.h|netdb\.h|signal\.h|termios\.h|dlfcn\.h|pwd\.h|grp\.h|glob\.h|wordexp\.h|linux/[a-z_/]+\.h'
engine_headers='gtk/|gdk/|gdk-pixbuf/|webkit2/|glib\.h|glib-unix\.h|glib/|gio/|jsc/'
os_allowed='^(src/platform|src/shell/gtk)/'

status=0
report() {
  echo "$1"
  status=1
}

# Files not yet in their place (each leaves this list when it is).
pending=""
is_pending() { [[ $pending == *$'\n'"  $1"$'\n'* ]]; }

for dir in "${!builds_on[@]}"; do
  [[ -d $dir ]] || continue
  own=$(prefix_of "$dir")
  allowed=" $own ${builds_on[$dir]} "
  mapfile -t files < <(find "$dir" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) | sort)
  [[ ${#files[@]} -gt 0 ]] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    text=${rest#*:}
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      target=${BASH_REMATCH[1]}
      [[ $target == */* ]] || continue  # generated headers (build_config.hpp)
      folder=${target%/*}
      # "shell/gtk/x.hpp" belongs to shell/gtk; "shell/x.hpp" to shell.
      if [[ $allowed != *" $folder "* ]] && ! is_pending "$file"; then
        report "$file:$line: includes $target ($dir builds on: ${builds_on[$dir]:-nothing})"
      fi
    elif [[ $text =~ \#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      header=${BASH_REMATCH[1]}
      if [[ $header =~ ^($os_headers)$ && ! $file =~ $os_allowed ]] && ! is_pending "$file"; then
        report "$file:$line: operating-system header <$header> outside src/platform and the backend"
      fi
      if [[ $header =~ ^($engine_headers) && ! $file =~ ^src/shell/gtk/ ]] && ! is_pending "$file"; then
        report "$file:$line: window-system header <$header> outside the backend (src/shell/gtk)"
      fi
    fi
  done < <(grep -Hn '^[[:space:]]*#[[:space:]]*include' "${files[@]}" || true)
done

# Every source folder is known to this check.
while IFS= read -r dir; do
  if [[ -z ${builds_on[$dir]+set} ]] && compgen -G "$dir/*.[ch]pp" > /dev/null; then
    report "$dir: a source folder this check does not know (add it to builds_on)"
  fi
done < <(find src -type d | sort)

if [[ $status -eq 0 ]]; then echo "layers: ok"; fi
exit $status
