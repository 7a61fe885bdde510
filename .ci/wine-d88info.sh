#!/usr/bin/env bash
# Runs the Windows build of d88info under Wine: on a console (a pseudo
# terminal, which Wine's console host draws on) a Shift_JIS disk name shows
# as the characters it spells; redirected to a file or a pipe, the report is
# the native build's bytes with every line feed turned into carriage return
# + line feed. Then the join hint for images kept apart names the d88cut.exe
# beside d88info.exe, and its cmd line and its PowerShell line, run by
# Wine's cmd, join the images, cut the files and overwrite nothing. Last,
# as nobody, the hint gives no command in a folder nobody may not write.
#   wine-d88info.sh WINE BIN_DIR NATIVE_D88INFO FIXTURE_DIR
# BIN_DIR holds d88info.exe and d88cut.exe.
set -euo pipefail
wine=$1
bin=$(realpath "$2")
native=$(realpath "$3")
fixtures=$4

export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$(mktemp -d)}
export LANG=C.UTF-8
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$wine" "$bin/d88info.exe" --version > /dev/null 2>&1 || true

# The fixture with a disk named ディスク in Shift_JIS.
cp "$fixtures/set.d88" "$scratch/named.d88"
printf 'ディスク' | iconv -f UTF-8 -t SHIFT_JIS | dd of="$scratch/named.d88" conv=notrunc status=none
name_row='name "ディスク"'
"$native" "$scratch/named.d88" | grep -qF "$name_row" || { echo "the native d88info does not show the name"; exit 1; }

# On a console. Wine's console host moves the cursor between characters:
# its control sequences are taken out before the row is looked for.
(cd "$scratch" && script -qec "'$wine' '$bin/d88info.exe' named.d88" /dev/null) > "$scratch/console"
sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1b[()][0-9A-Za-z]//g' "$scratch/console" | tr -d '\r' \
  > "$scratch/console.text"
grep -qF "$name_row" "$scratch/console.text" \
  || { echo "d88info.exe on a console does not show the disk's name:"; head -n 3 "$scratch/console.text"; exit 1; }
echo "d88info.exe on a console shows the disk name ディスク"

# To a file and to a pipe: UTF-8 bytes as natively.
(cd "$scratch" && "$native" named.d88) | sed 's/$/\r/' > "$scratch/expected"
(cd "$scratch" && "$wine" "$bin/d88info.exe" named.d88 > file.out)
cmp "$scratch/file.out" "$scratch/expected" || { echo "d88info.exe to a file differs"; exit 1; }
(cd "$scratch" && "$wine" "$bin/d88info.exe" named.d88 | cat > pipe.out)
cmp "$scratch/pipe.out" "$scratch/expected" || { echo "d88info.exe to a pipe differs"; exit 1; }
echo "d88info.exe to a file and to a pipe writes the native report's UTF-8, with CR LF"

# The set in three images, one of them named with blanks, a quote and
# characters of cmd's own.
work="$scratch/work"
mkdir "$work"
dd if="$fixtures/set.d88" of="$work/it's (1) & ^prog.d88" bs=348848 count=1 status=none
dd if="$fixtures/set.d88" of="$work/camp.d88" bs=348848 skip=1 count=1 status=none
dd if="$fixtures/set.d88" of="$work/map.d88" bs=348848 skip=2 status=none
(cd "$work" && "$wine" "$bin/d88info.exe" "it's (1) & ^prog.d88" camp.d88 map.d88 > ../hint.out)
tr -d '\r' < "$scratch/hint.out" | sed -n '/^The set is complete only across/,$p' > "$scratch/hint"
cat "$scratch/hint"
cmd_line=$(sed -n '/^  in cmd:$/{n;s/^    //;p}' "$scratch/hint")
ps_line=$(sed -n '/^  in PowerShell:$/{n;s/^    //;p}' "$scratch/hint")
# Wine's path of a file. A busy machine now and then fails a start of Wine
# (its server still starting): a few tries, and a line that says so.
winepath_of() {
  local tries path
  for tries in 1 2 3; do
    if path=$("$wine" winepath -w "$1" 2> /dev/null); then
      printf '%s\n' "${path//$'\r'/}"
      return 0
    fi
    sleep "$tries"
  done
  echo "winepath -w $1 failed" >&2
  return 1
}
exe=$(winepath_of "$bin/d88cut.exe")
grep -qF "&& $exe set.d88)" <<< "$cmd_line" || grep -qF "&& \"$exe\" set.d88)" <<< "$cmd_line" \
  || { echo "the hint does not name $exe"; exit 1; }

# check_join WHAT COMMAND...: COMMAND, run in the images' folder, joins
# them in set.d88 and cuts the five files from it; run again once set.d88
# exists, it joins nothing, cuts nothing and says so.
check_join() {
  local what=$1
  shift
  rm -f "$work/set.d88"
  (cd "$work" && "$@" > ../join.out 2> ../join.err) \
    || { echo "$what: exit status $?"; cat "$scratch/join.out" "$scratch/join.err"; return 1; }
  cmp "$work/set.d88" "$fixtures/set.d88" || { echo "$what: set.d88 is not the images joined"; return 1; }
  for file in DRIVER MUS00 MUS01 MUS02 MUS03; do
    cmp "$work/$file" "$fixtures/expected/$file" || { echo "$what: $file differs"; return 1; }
    rm "$work/$file"
  done
  printf 'other' > "$work/set.d88"
  (cd "$work" && "$@" > ../again.out 2>&1)
  grep -q 'set.d88 exists already' "$scratch/again.out" \
    || { echo "$what: no word that set.d88 exists"; cat "$scratch/again.out"; return 1; }
  [ "$(cat "$work/set.d88")" = other ] || { echo "$what: set.d88 was overwritten"; return 1; }
  [ ! -e "$work/DRIVER" ] || { echo "$what: cut a file of set.d88 taken"; return 1; }
  echo "$what: joins the images into set.d88, cuts the five files, and overwrites nothing"
}
# A line of a batch file is read as a line typed at the prompt is, but for
# %, which the hint never holds.
printf '@%s\r\n' "$cmd_line" > "$scratch/pasted.bat"
check_join "the hint's cmd line" "$wine" cmd /c "$(winepath_of "$scratch/pasted.bat")"
# PowerShell starts cmd with the single-quoted text, each '' made ', in
# double quotes: cmd /c "…". A Unix shell cannot hand Wine a command line
# as it is, so a small Windows program starts it.
case $ps_line in
  "cmd /c '"*"'") ;;
  *) echo "the PowerShell line is not cmd /c '…': $ps_line"; exit 1 ;;
esac
inner=${ps_line#"cmd /c '"}
inner=${inner%"'"}
inner=${inner//"''"/"'"}
x86_64-w64-mingw32-gcc -municode -O2 -Wall -Wextra -Werror -o "$scratch/command-line.exe" \
  "$(dirname "$0")/command-line.c"
check_join "the hint's PowerShell line" "$wine" "$scratch/command-line.exe" "cmd /c \"$inner\""

# In a folder the user may not write, the hint gives no command; in one the
# user may write, the probe that tells leaves nothing behind. Run as nobody,
# since root may write any folder; Wine maps the folder's permissions.
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the run as nobody in a folder nobody may not write is left out"
  exit 0
fi
unprivileged=$(mktemp -d)
trap 'rm -rf "$scratch" "$unprivileged"' EXIT
mkdir "$unprivileged/bin" "$unprivileged/read-only" "$unprivileged/writable"
cp "$bin/d88info.exe" "$bin/d88cut.exe" "$unprivileged/bin/"
for dir in read-only writable; do
  cp "$work/it's (1) & ^prog.d88" "$work/camp.d88" "$work/map.d88" "$unprivileged/$dir/"
done
chown -R nobody:nogroup "$unprivileged"
chmod 555 "$unprivileged/read-only"
as_nobody() {
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME="$unprivileged" WINEPREFIX="$unprivileged/prefix" WINEDEBUG=-all "$@"
}
for dir in read-only writable; do
  (cd "$unprivileged/$dir" && as_nobody "$wine" "$unprivileged/bin/d88info.exe" \
    "it's (1) & ^prog.d88" camp.d88 map.d88) | tr -d '\r' > "$scratch/$dir.out"
done
grep -qx 'No command to paste is shown: the current directory cannot be written, so the joined image needs another place.' \
  "$scratch/read-only.out" || { echo "a command is given in a folder nobody may not write:"; tail -n 5 "$scratch/read-only.out"; exit 1; }
grep -qx '  in cmd:' "$scratch/writable.out" \
  || { echo "no command in a folder nobody may write:"; tail -n 5 "$scratch/writable.out"; exit 1; }
[ "$(ls "$unprivileged/writable" | wc -l)" -eq 3 ] \
  || { echo "the probe left a file:"; ls "$unprivileged/writable"; exit 1; }
echo "as nobody: no command in a folder nobody may not write; the command, and no file left, in one nobody may write"
# Nobody's Wine server saves its prefix when it ends: it ends before the
# prefix is removed.
as_nobody "$(dirname "$wine")/wineserver" -w
